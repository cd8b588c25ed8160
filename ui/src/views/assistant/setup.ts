// The texts of the assistant dialog that are computed: the hidden key, the
// setup snippets for other applications, and the bundle path in an
// install failure.

import { registrationCommands, registrationKeyVariable, registrationName } from '../../shared/generated/contract';

// The variable Codex reads the key from; the Codex card sets it.
export const codexKeyVariable = registrationKeyVariable;

export const keyMask = (key: string) => '•'.repeat(Math.min(key.length, 40));

export interface Snippet {
  title: string;
  text: string;
}

export interface SetupTexts {
  commands: Snippet[];
  configs: Snippet[];
}

const json = (value: unknown) => JSON.stringify(value, null, 2);

// A registration's command line as a shell would take it: the back end's
// arguments with their values, an argument holding a blank in double quotes.
function commandLine(id: keyof typeof registrationCommands, values: Record<string, string>): string {
  const { program, add } = registrationCommands[id];
  const args = add.map((a) => values[a] ?? a).map((a) => (/\s/.test(a) ? `"${a}"` : a));
  return [program, ...args].join(' ');
}

// The command lines are, argument for argument, what the cards run.
export function setupTexts(url: string, key: string): SetupTexts {
  const bearer = `Bearer ${key}`;
  const v = codexKeyVariable;
  const values = { '{name}': registrationName, '{url}': url, '{header}': `Authorization: ${bearer}`, '{variable}': v };
  return {
    commands: [
      { title: 'Claude Code command (what the button runs)', text: commandLine('claude', values) },
      { title: 'Codex command (what the button runs)', text: commandLine('codex', values) },
      { title: 'Gemini CLI command (what the Gemini button runs)', text: commandLine('gemini', values) },
      { title: 'Antigravity CLI command (what the Gemini button runs)', text: commandLine('agy', values) },
      { title: 'Check Gemini can see Quillvane', text: 'gemini mcp list' },
      {
        title: 'Codex config.toml entry (%USERPROFILE%\\.codex\\config.toml)',
        text: `[mcp_servers.quillvane]\nurl = "${url}"\nbearer_token_env_var = "${v}"`,
      },
      { title: 'Check Codex can see Quillvane', text: 'codex mcp list' },
    ],
    configs: [
      {
        title: 'Other MCP apps (HTTP connection)',
        text: json({ mcpServers: { quillvane: { type: 'http', url, headers: { Authorization: bearer } } } }),
      },
      {
        title: 'Apps that only run local programs (needs Node.js)',
        text: json({
          mcpServers: {
            quillvane: {
              command: 'npx',
              args: ['-y', 'mcp-remote', url, '--allow-http', '--header', 'Authorization:${QUILLVANE_AUTH}'],
              env: { QUILLVANE_AUTH: bearer },
            },
          },
        }),
      },
    ],
  };
}

// Where a failure names the extension bundle: a Windows path (a drive
// letter, ":\"), a drive path ("C:/"), or an absolute path that starts a
// word, as the system's own texts quote it ("“/tmp/…”"). From the leftmost
// such start the run is as long as the line allows, so it ends at the
// line's last ".mcpb".
const bundlePattern = /[A-Z]:[\\/].*\.mcpb|(?<=^|[\s"'“‘(<[])\/.*\.mcpb/;

// The bundle path in a failure, as open_in_explorer takes it: a Windows
// path with '/' for '\' (on Linux '\' stays a character of the other
// forms' names). None when there is no such path, or when the back end would
// refuse it (a NUL, "." or ".." components).
export function bundlePathIn(message: string): string | null {
  const found = bundlePattern.exec(message)?.[0];
  if (!found) return null;
  const path = /^[A-Z]:\\/.test(found) ? found.replaceAll('\\', '/') : found;
  if (path.includes('\0') || path.split(/[\\/]/).some((part) => part === '.' || part === '..')) return null;
  return path;
}
