// The embedded asset table as the build makes it: every file under the page
// roots, keyed "/" + its relative path, Brotli-compressed, with the SHA-256
// digests that the content security policy needs (every .js file, and each
// inline script of each HTML page) and the style nonce placeholder put on
// every style element of every page. Built-ins only; deterministic output.
import { createHash } from 'node:crypto';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
import { brotliCompressSync, constants as zlib } from 'node:zlib';

// The shell replaces these attribute values by a fresh nonce per request.
export const STYLE_NONCE_PLACEHOLDER = '__BRIMVALE_STYLE_NONCE__';
export const SCRIPT_NONCE_PLACEHOLDER = '__BRIMVALE_SCRIPT_NONCE__';

const compareBytes = (a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b));

// Every file under `root` as { key, file }, sorted by key. A root that does not
// exist holds nothing (the control UI build may not be there yet).
export function listRoot(root) {
  if (!existsSync(root)) return [];
  const found = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir).sort(compareBytes)) {
      const file = join(dir, name);
      const info = statSync(file);
      if (info.isDirectory()) walk(file);
      else if (info.isFile()) found.push({ key: '/' + relative(root, file).split(sep).join('/'), file });
    }
  };
  walk(root);
  return found;
}

// The union of the roots; a key present in two roots is an error (thrown as
// an Error whose message names both files).
export function mergeRoots(roots) {
  const byKey = new Map();
  for (const root of roots) {
    for (const entry of listRoot(root)) {
      const earlier = byKey.get(entry.key);
      if (earlier) throw new Error(`asset ${entry.key} is present in two roots: ${earlier.file} and ${entry.file}`);
      byKey.set(entry.key, entry);
    }
  }
  return [...byKey.values()].sort((a, b) => compareBytes(a.key, b.key));
}

// A content-security-policy hash source: 'sha256-' + base64 digest + "'".
export function hashSource(bytes) {
  return `'sha256-${createHash('sha256').update(bytes).digest('base64')}'`;
}

// The HTML parser turns CR LF and lone CR into LF before a script's text is
// seen, and browsers hash that text: so must we.
export function inlineScriptDigest(text) {
  return hashSource(Buffer.from(text.replace(/\r\n?/g, '\n'), 'utf8'));
}

const isHtml = (key) => /\.html?$/i.test(key);

function readStartTag(html, from) {
  // From "<name" to the closing ">", skipping quoted attribute values.
  let i = from;
  let quote = null;
  for (; i < html.length; i++) {
    const c = html[i];
    if (quote) {
      if (c === quote) quote = null;
    } else if (c === '"' || c === "'") {
      quote = c;
    } else if (c === '>') {
      return { tag: html.slice(from, i + 1), end: i + 1 };
    }
  }
  return { tag: html.slice(from), end: html.length };
}

function attributeNames(startTag) {
  const inner = startTag.replace(/^<[a-zA-Z]+/, '').replace(/\/?>$/, '');
  const names = [];
  const pattern = /([^\s"'>\/=]+)(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+))?/g;
  for (const match of inner.matchAll(pattern)) names.push(match[1].toLowerCase());
  return names;
}

function findEndTag(html, name, from) {
  const pattern = new RegExp(`</${name}[\\s/>]`, 'ig');
  pattern.lastIndex = from;
  const match = pattern.exec(html);
  return match ? match.index : html.length;
}

// Puts the style placeholder on each style element of `html` (unless it has a
// nonce already) and collects the digests of its inline scripts (script
// elements without a src attribute), in document order. Comments are skipped.
export function preparePage(html) {
  let out = '';
  let i = 0;
  const digests = [];
  while (i < html.length) {
    const lt = html.indexOf('<', i);
    if (lt < 0) break;
    if (html.startsWith('<!--', lt)) {
      const close = html.indexOf('-->', lt + 4);
      const end = close < 0 ? html.length : close + 3;
      out += html.slice(i, end);
      i = end;
      continue;
    }
    const name = /^<(script|style)(?=[\s/>])/i.exec(html.slice(lt, lt + 8));
    if (!name) {
      out += html.slice(i, lt + 1);
      i = lt + 1;
      continue;
    }
    const element = name[1].toLowerCase();
    const { tag, end: bodyStart } = readStartTag(html, lt);
    const attributes = attributeNames(tag);
    const bodyEnd = findEndTag(html, element, bodyStart);
    let startTag = tag;
    if (element === 'script' && !attributes.includes('src')) {
      digests.push(inlineScriptDigest(html.slice(bodyStart, bodyEnd)));
    }
    if (element === 'style' && !attributes.includes('nonce')) {
      startTag = tag.slice(0, 6) + ` nonce="${STYLE_NONCE_PLACEHOLDER}"` + tag.slice(6);
    }
    out += html.slice(i, lt) + startTag + html.slice(bodyStart, bodyEnd);
    i = bodyEnd;
  }
  out += html.slice(i);
  return { html: out, digests };
}

export function compress(bytes) {
  return brotliCompressSync(bytes, {
    params: {
      [zlib.BROTLI_PARAM_QUALITY]: zlib.BROTLI_MAX_QUALITY,
      [zlib.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  });
}

// The whole table: entries { key, plain, stored }, the global digests (one per
// .js file, in key order) and the page digests (page key -> list).
export function buildTable(roots) {
  const entries = [];
  const globalDigests = [];
  const pageDigests = {};
  for (const { key, file } of mergeRoots(roots)) {
    let plain = readFileSync(file);
    if (isHtml(key)) {
      const page = preparePage(plain.toString('utf8'));
      plain = Buffer.from(page.html, 'utf8');
      if (page.digests.length > 0) pageDigests[key] = page.digests;
    }
    if (key.endsWith('.js')) globalDigests.push(hashSource(plain));
    entries.push({ key, plain, stored: compress(plain) });
  }
  return { entries, globalDigests, pageDigests };
}
