import { describe, expect, it } from 'vitest';
import { bundlePathIn, keyMask, setupTexts } from './setup';

const url = 'http://127.0.0.1:47615/mcp';
const key = `qvn_${'ab'.repeat(32)}`;

describe('the setup texts', () => {
  it('give the command lines the cards run and the Codex entry, in order', () => {
    expect(setupTexts(url, key).commands).toEqual([
      {
        title: 'Claude Code command (what the button runs)',
        text: `claude mcp add --transport http --scope user quillvane ${url} --header "Authorization: Bearer ${key}"`,
      },
      { title: 'Codex command (what the button runs)', text: `codex mcp add quillvane --url ${url} --bearer-token-env-var QUILLVANE_MCP_KEY` },
      {
        title: 'Gemini CLI command (what the Gemini button runs)',
        text: `gemini mcp add --scope user --transport http --header "Authorization: Bearer ${key}" quillvane ${url}`,
      },
      {
        title: 'Antigravity CLI command (what the Gemini button runs)',
        text: `agy mcp add --type http --header "Authorization: Bearer ${key}" quillvane ${url}`,
      },
      { title: 'Check Gemini can see Quillvane', text: 'gemini mcp list' },
      {
        title: 'Codex config.toml entry (%USERPROFILE%\\.codex\\config.toml)',
        text: '[mcp_servers.quillvane]\nurl = "http://127.0.0.1:47615/mcp"\nbearer_token_env_var = "QUILLVANE_MCP_KEY"',
      },
      { title: 'Check Codex can see Quillvane', text: 'codex mcp list' },
    ]);
  });

  it('write the two configuration documents with two-space indentation, the placeholder left as it stands', () => {
    const [http, local] = setupTexts(url, 'K').configs;
    expect(http!.text).toBe(
      [
        '{',
        '  "mcpServers": {',
        '    "quillvane": {',
        '      "type": "http",',
        `      "url": "${url}",`,
        '      "headers": {',
        '        "Authorization": "Bearer K"',
        '      }',
        '    }',
        '  }',
        '}',
      ].join('\n'),
    );
    expect(local!.text).toBe(
      [
        '{',
        '  "mcpServers": {',
        '    "quillvane": {',
        '      "command": "npx",',
        '      "args": [',
        '        "-y",',
        '        "mcp-remote",',
        `        "${url}",`,
        '        "--allow-http",',
        '        "--header",',
        '        "Authorization:${QUILLVANE_AUTH}"',
        '      ],',
        '      "env": {',
        '        "QUILLVANE_AUTH": "Bearer K"',
        '      }',
        '    }',
        '  }',
        '}',
      ].join('\n'),
    );
  });

  it.each([
    [key, 40],
    ['qvn_ab', 6],
    ['', 0],
  ])('hide a key of %s as bullets', (text, count) => {
    expect(keyMask(text)).toBe('•'.repeat(count));
  });

  it.each([
    ['Windows could not open the extension: C:\\Users\\ann\\AppData\\Local\\Temp\\Quillvane\\Quillvane.mcpb: no app', 'C:/Users/ann/AppData/Local/Temp/Quillvane/Quillvane.mcpb'],
    ['Failed at D:\\a.mcpb and D:\\b.mcpb.', 'D:/a.mcpb and D:/b.mcpb'],
    ['Failed at D:\\a.mcpb\nand E:\\b.mcpb', 'D:/a.mcpb'],
    ['c:\\lower\\Quillvane.mcpb', null],
    ['C:\\Temp\\Quillvane.zip', null],
    // The forms the back end sends on Linux: the system's text quoting the real path, or a drive path.
    [
      'Windows could not open the extension: Error when getting information for file “/tmp/quillvane-1000/Quillvane.mcpb”: No such file or directory',
      '/tmp/quillvane-1000/Quillvane.mcpb',
    ],
    ['/tmp/Quillvane/Quillvane.mcpb', '/tmp/Quillvane/Quillvane.mcpb'],
    ['Could not show "/tmp/a b/Quillvane.mcpb".', '/tmp/a b/Quillvane.mcpb'],
    ['Failed at /x/a.mcpb and /y/b.mcpb.', '/x/a.mcpb and /y/b.mcpb'],
    ['C:/forward/Quillvane.mcpb: no app', 'C:/forward/Quillvane.mcpb'],
    ['C:/tmp/a\\b/Quillvane.mcpb', 'C:/tmp/a\\b/Quillvane.mcpb'],
    ['c:/lower/Quillvane.mcpb', null],
    // A path only starts a word: not inside a URI or after another word.
    ['file:///tmp/Quillvane.mcpb', null],
    ['I/O error on Quillvane.mcpb', null],
    // Paths open_in_explorer refuses offer no link.
    ['/tmp/../etc/Quillvane.mcpb', null],
    ['C:\\Temp\\.\\Quillvane.mcpb', null],
    ['/tmp/a\0b/Quillvane.mcpb', null],
  ])('find the bundle path in %j', (message, path) => {
    expect(bundlePathIn(message)).toBe(path);
  });
});
