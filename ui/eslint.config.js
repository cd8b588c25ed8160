// Lint rules of the page, including the direction of its imports:
// app → views → shared, no view folder imports another, and only the bridge
// module touches the shell.
import path from 'node:path';
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

const layer = (message, ...group) => ({ group, message });

// Texts from the back end and file names are rendered as text, never HTML.
const noHtmlSinks = [
  { selector: "JSXAttribute[name.name='dangerouslySetInnerHTML']", message: 'Render text, not HTML.' },
  { selector: "AssignmentExpression[left.property.name=/^(innerHTML|outerHTML)$/]", message: 'Render text, not HTML.' },
  { selector: "CallExpression[callee.property.name=/^(insertAdjacentHTML|write|writeln)$/]", message: 'Render text, not HTML.' },
];

// A view folder imports no other view folder: what two views share lives in
// shared/, and what composes several views in app/.
const viewFolder = (file) => /\/src\/views\/([^/]+)\//.exec(file.replaceAll('\\', '/'))?.[1];
const noCrossViewImports = {
  meta: {
    type: 'problem',
    schema: [],
    messages: { cross: 'A view imports no other view folder ({{from}} → {{to}}): share it in shared/ or compose it in app/.' },
  },
  create(context) {
    const from = viewFolder(context.filename);
    if (!from) return {};
    const check = (node) => {
      const source = node.source?.value;
      if (typeof source !== 'string' || !source.startsWith('.')) return;
      const to = viewFolder(`${path.resolve(path.dirname(context.filename), source)}/`);
      if (to && to !== from) context.report({ node: node.source, messageId: 'cross', data: { from, to } });
    };
    return { ImportDeclaration: check, ImportExpression: check, ExportNamedDeclaration: check, ExportAllDeclaration: check };
  },
};

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  ...tseslint.configs.strict,
  {
    files: ['src/**/*.{ts,tsx}'],
    languageOptions: { globals: globals.browser },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      'no-restricted-syntax': ['error', ...noHtmlSinks],
      'no-restricted-properties': [
        'error',
        { object: 'window', property: '__QUILLVANE_INTERNALS__', message: 'Only shared/bridge reaches the shell.' },
      ],
    },
  },
  {
    // With unchecked index access on, `!` marks what a check just proved.
    rules: { '@typescript-eslint/no-non-null-assertion': 'off' },
  },
  {
    files: ['src/shared/bridge/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-imports': [
        'error',
        { patterns: [layer('Shared code imports no view and no app code.', '**/views/**', '**/app/**')] },
      ],
    },
  },
  {
    files: ['src/shared/bridge/bridge.ts'],
    rules: { 'no-restricted-properties': 'off' },
  },
  {
    files: ['src/views/**/*.{ts,tsx}'],
    plugins: { views: { rules: { 'no-cross-view-imports': noCrossViewImports } } },
    rules: {
      'views/no-cross-view-imports': 'error',
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            layer('Views import no app code.', '**/app/**'),
            layer('Views reach the shell through the command client only.', '**/shared/bridge/bridge'),
          ],
        },
      ],
    },
  },
  {
    files: ['src/app/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-imports': [
        'error',
        { patterns: [layer('The app reaches the shell through the command client only.', '**/shared/bridge/bridge')] },
      ],
    },
  },
  {
    files: ['src/shared/**/*.{ts,tsx}'],
    ignores: ['src/shared/bridge/**'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            layer('Shared code imports no view and no app code.', '**/views/**', '**/app/**'),
            layer('Only the command client reaches the bridge.', '**/bridge/bridge'),
          ],
        },
      ],
    },
  },
  {
    files: ['dev/**/*.ts'],
    languageOptions: { globals: globals.browser },
  },
  {
    files: ['page-tests/**/*.ts', '*.config.{ts,js}'],
    languageOptions: { globals: globals.node },
  },
);
