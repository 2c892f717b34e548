// @vitest-environment node
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { renderToStaticMarkup } from 'react-dom/server';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { AppView } from '../src/AppView';
import { OrchestratorView } from '../src/OrchestratorView';

const projectRoot = join(dirname(fileURLToPath(import.meta.url)), '..');
let outDir = '';
let files: string[] = [];
const read = (name: string) => readFileSync(join(outDir, name), 'utf8');

function listFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile())
    .map((entry) => relative(outDir, join(entry.parentPath, entry.name)))
    .sort();
}

// Top-level statements of a stylesheet: prelude and block text, nesting skipped.
function topLevel(css: string): { prelude: string; block: string }[] {
  const out: { prelude: string; block: string }[] = [];
  let depth = 0;
  let start = 0;
  let blockStart = 0;
  let quote = '';
  for (let i = 0; i < css.length; i++) {
    const c = css[i];
    if (quote) {
      if (c === '\\') i++;
      else if (c === quote) quote = '';
    } else if (c === '"' || c === "'") quote = c;
    else if (c === '\\') i++;
    else if (c === '/' && css[i + 1] === '*') {
      i = css.indexOf('*/', i) + 1;
      if (depth === 0) start = i + 1;
    } else if (c === ';' && depth === 0) {
      out.push({ prelude: css.slice(start, i).trim(), block: '' });
      start = i + 1;
    } else if (c === '{') {
      if (depth++ === 0) blockStart = i + 1;
    } else if (c === '}' && --depth === 0) {
      out.push({ prelude: css.slice(start, blockStart - 1).trim(), block: css.slice(blockStart, i) });
      start = i + 1;
    }
  }
  return out;
}

beforeAll(async () => {
  outDir = mkdtempSync(join(tmpdir(), 'mirovane-ui-'));
  await build({
    root: projectRoot,
    configFile: join(projectRoot, 'vite.config.ts'),
    logLevel: 'silent',
    build: { outDir, emptyOutDir: true },
  });
  // Stylesheet, script, entry page: by kind, since the content hashes in
  // the names would otherwise decide the order.
  const rank = (name: string) => ['.css', '.js', '.html'].findIndex((ext) => name.endsWith(ext));
  files = listFiles(outDir).sort((a, b) => rank(a) - rank(b) || a.localeCompare(b));
}, 120_000);

afterAll(() => {
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

describe('UI build output', () => {
  it('holds the entry page, one script and one stylesheet only', () => {
    expect(files).toHaveLength(3);
    expect(files[0]).toMatch(/^assets\/index-[\w-]{8}\.css$/);
    expect(files[1]).toMatch(/^assets\/index-[\w-]{8}\.js$/);
    expect(files[2]).toBe('index.html');
  });

  it('writes the entry page with script before stylesheet and nothing inline', () => {
    const [css, js] = files;
    expect(read('index.html')).toBe(
      [
        '<!doctype html>',
        '<html lang="ko">',
        '  <head>',
        '    <meta charset="UTF-8" />',
        '    <meta name="viewport" content="width=device-width, initial-scale=1.0" />',
        '    <title>Mirovane</title>',
        `    <script type="module" crossorigin src="/${js}"></script>`,
        `    <link rel="stylesheet" crossorigin href="/${css}">`,
        '  </head>',
        '  <body>',
        '    <div id="root"></div>',
        '  </body>',
        '</html>',
        '',
      ].join('\n'),
    );
  });

  it('keeps the cascade layers in order and the body rule outside them', () => {
    const statements = topLevel(read(files[0]));
    const layers = statements
      .filter((s) => s.prelude.startsWith('@layer'))
      .flatMap((s) => s.prelude.slice('@layer'.length).split(','))
      .map((name) => name.trim());
    expect([...new Set(layers)]).toEqual(['properties', 'theme', 'base', 'components', 'utilities']);

    const body = statements.filter((s) => s.prelude === 'body');
    expect(body).toHaveLength(1);
    expect(body[0].block.split(';')).toEqual([
      'color:#e2e8f0',
      'background:#0f172a',
      'margin:0',
      'font-family:Pretendard,Apple SD Gothic Neo,sans-serif',
    ]);
    const lastLayer = statements.findLastIndex((s) => s.prelude.startsWith('@layer'));
    expect(statements.indexOf(body[0])).toBeGreaterThan(lastLayer);
  });

  it('sets the Korean-first font stack in the theme', () => {
    const theme = topLevel(read(files[0])).find((s) => s.prelude === '@layer theme')!;
    const fontSans = /--font-sans:([^;}]*)/.exec(theme.block)?.[1].replace(/,\s*/g, ',');
    expect(fontSans).toBe(
      '-apple-system,BlinkMacSystemFont,"Segoe UI",Roboto,"Helvetica Neue","Noto Sans",Arial,' +
        'sans-serif,"Apple Color Emoji","Segoe UI Emoji","Segoe UI Symbol","Noto Color Emoji"',
    );
  });

  it('has a utility rule for every class the components use', () => {
    const noop = () => {};
    const markup =
      renderToStaticMarkup(<AppView />) +
      renderToStaticMarkup(<OrchestratorView idea="" prompt="" onIdea={noop} onPrompt={noop} />);
    const classes = new Set(
      [...markup.matchAll(/class="([^"]*)"/g)].flatMap((m) => m[1].split(' ')),
    );
    const utilities = topLevel(read(files[0])).find((s) => s.prelude === '@layer utilities')!;
    const missing = [...classes].filter((name) => {
      const selector = '.' + name.replace(/[^\w-]/g, '\\$&');
      return !utilities.block.includes(selector + '{');
    });
    expect(missing).toEqual([]);
    expect(classes.size).toBeGreaterThan(40);
  });
});
