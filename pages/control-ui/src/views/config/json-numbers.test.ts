import { describe, expect, it } from 'vitest';
import { jsonTextKeepingNumbers, numberTextsOf } from './json-numbers';
import { ConfigDraft } from './config-draft';
import { readConfigSnapshot } from './config-snapshot';

const FILE = `{
  "meta": { "installId": 1234567890123456789, "ratio": 1.50, "big": 1e21, "list": [9007199254740993, 2] },
  "gateway": { "port": 28789, "label": "say \\"1.50\\"" }
}`;

describe('numbers as the file wrote them', () => {
  it('writes every number the user did not change as written, and a changed one as it now is', () => {
    const texts = numberTextsOf(FILE);
    const parsed = JSON.parse(FILE) as { meta: { list: number[] }; gateway: { port: number } };
    expect(JSON.parse(jsonTextKeepingNumbers(parsed, texts)!)).toEqual(parsed);
    const written = jsonTextKeepingNumbers(parsed, texts)!;
    for (const text of ['1234567890123456789', '1.50', '1e21', '9007199254740993', '"say \\"1.50\\""']) expect(written).toContain(text);
    parsed.meta.list[0] = 7;
    expect(jsonTextKeepingNumbers(parsed, texts)).toContain('"list": [\n      7,\n      2\n    ]');
  });

  it.each([
    ['an object with members of every kind', { a: [1, { b: null, c: [] }, 'x'], d: {}, e: true, f: undefined }],
    ['a list with a hole', [1, undefined, 3]],
  ])('writes %s exactly as JSON.stringify does', (_, value) => {
    expect(jsonTextKeepingNumbers(value, new Map([['["zzz"]', '1.0']]))).toBe(JSON.stringify(value, null, 2));
  });

  it('saves a file whose big integers the user did not edit with them as written', () => {
    const draft = new ConfigDraft();
    draft.take(readConfigSnapshot({ raw: FILE, hash: 'h' }));
    draft.set(['gateway', 'port'], 8080);
    expect(draft.text()).toContain('"installId": 1234567890123456789');
    expect(draft.text()).toContain('"port": 8080');
  });
});
