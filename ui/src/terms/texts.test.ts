import { describe, expect, it } from 'vitest';
import en from './en.json';
import es from './es.json';
import pt from './pt.json';
import { boldSpans } from './texts';

// Every leaf as path → kind, with lists named by index so a missing paragraph is named.
function leaves(node: unknown, path = '', out = new Map<string, string>()): Map<string, string> {
  if (typeof node === 'string') out.set(path, 'text');
  else if (Array.isArray(node)) node.forEach((item, i) => leaves(item, `${path}[${i}]`, out));
  else if (node && typeof node === 'object') for (const [k, v] of Object.entries(node)) leaves(v, path ? `${path}.${k}` : k, out);
  else out.set(path, `bad leaf ${JSON.stringify(node)}`);
  return out;
}

function missing(a: Map<string, string>, b: Map<string, string>, nameB: string): string[] {
  return [...a.keys()].filter((k) => !b.has(k)).map((k) => `${k}: missing in ${nameB}`);
}

const sets = { pt, en, es } as const;

describe('terms texts', () => {
  it('have the same tree in pt, en and es, naming any missing item', () => {
    const ref = leaves(pt);
    for (const [name, set] of Object.entries(sets)) {
      const other = leaves(set);
      expect([...missing(ref, other, `${name}.json`), ...missing(other, ref, 'pt.json')]).toEqual([]);
    }
    expect(missing(leaves({ a: 'x', s: [{ p: ['1', '2'] }] }), leaves({ a: 'y', s: [{ p: ['1'] }] }), 'es.json')).toEqual([
      's[0].p[1]: missing in es.json',
    ]);
  });

  it('hold seven sections and a label for each of the three links', () => {
    for (const set of Object.values(sets)) {
      expect(set.sections).toHaveLength(7);
      expect(set.linkLabels).toHaveLength(3); // the engine sends three links
      for (const s of set.sections) expect(s.paragraphs.length).toBeGreaterThan(0);
    }
  });

  it('keep the same bold spans per section in every language', () => {
    const boldCount = (set: typeof pt) =>
      set.sections.map((s) => s.paragraphs.flatMap((p) => boldSpans(p).filter((x) => x.bold)).length);
    expect(boldCount(pt)).toEqual([1, 1, 3, 0, 1, 1, 0]);
    expect(boldCount(en)).toEqual(boldCount(pt));
    expect(boldCount(es)).toEqual(boldCount(pt));
    // An odd number of markers would leave a bold span open.
    for (const set of Object.values(sets))
      for (const s of set.sections) for (const p of s.paragraphs) expect(p.split('**').length % 2, p).toBe(1);
  });
});

describe('bold spans', () => {
  it.each([
    ['plain text', [['plain text', false]]],
    ['a **b** c', [['a ', false], ['b', true], [' c', false]]],
    ['**all bold**', [['all bold', true]]],
    ['x **one** y **two**', [['x ', false], ['one', true], [' y ', false], ['two', true]]],
    ['<b>markup</b> stays **text**', [['<b>markup</b> stays ', false], ['text', true]]],
  ])('%s', (paragraph, expected) => {
    expect(boldSpans(paragraph).map((s) => [s.text, s.bold])).toEqual(expected);
  });
});
