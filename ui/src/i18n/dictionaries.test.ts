import { describe, expect, it } from 'vitest';
import en from './en.json';
import pt from './pt.json';
import { arity } from './text';

type Node = unknown;

// Every leaf as path → its kind: "text", "fn/<arity>" or "list/<length>".
function leaves(node: Node, path = '', out = new Map<string, string>()): Map<string, string> {
  if (typeof node === 'string') {
    const n = arity(node);
    out.set(path, n === 0 ? 'text' : `fn/${n}`);
  } else if (Array.isArray(node)) {
    out.set(path, `list/${node.length}`);
    node.forEach((item, i) => {
      if (typeof item !== 'string') out.set(`${path}[${i}]`, 'not a text');
    });
  } else if (node && typeof node === 'object') {
    for (const [k, v] of Object.entries(node)) leaves(v, path ? `${path}.${k}` : k, out);
  } else {
    out.set(path, `bad leaf ${JSON.stringify(node)}`);
  }
  return out;
}

// What differs between two leaf maps, named so that a failure says what to add where.
export function treeDifferences(a: Map<string, string>, b: Map<string, string>, nameA: string, nameB: string): string[] {
  const problems: string[] = [];
  for (const [k, kind] of a) {
    if (!b.has(k)) problems.push(`${k}: missing in ${nameB}`);
    else if (b.get(k) !== kind) problems.push(`${k}: ${nameA} has ${kind}, ${nameB} has ${b.get(k)}`);
  }
  for (const k of b.keys()) if (!a.has(k)) problems.push(`${k}: missing in ${nameA}`);
  return problems;
}

describe('dictionaries', () => {
  it('have identical key trees with the same kind of leaf and the same number of values', () => {
    expect(treeDifferences(leaves(pt), leaves(en), 'pt.json', 'en.json')).toEqual([]);
  });

  it('name every key that is missing on one side', () => {
    const a = leaves({ x: { y: 'a', z: '{0}' }, l: ['1', '2'] });
    const b = leaves({ x: { y: 'b', w: 'c', z: 'no holes' }, l: ['1'] });
    expect(treeDifferences(a, b, 'pt', 'en').sort()).toEqual([
      'l: pt has list/2, en has list/1',
      'x.w: missing in pt',
      'x.z: pt has fn/1, en has text',
    ]);
  });

  it('hold only non-empty texts, except the joining word', () => {
    for (const [name, dict] of [['pt', pt], ['en', en]] as const) {
      const empty = [...leaves(dict).keys()].filter((k) => {
        const v = k.split('.').reduce<unknown>((n, p) => (n as Record<string, unknown>)[p], dict);
        return typeof v === 'string' && v.trim() === '' && k !== 'atualizacao.e';
      });
      expect(empty, name).toEqual([]);
    }
  });

  it('keep the owned sections complete', () => {
    const keys = [...leaves(pt).keys()];
    const section = (s: string) => keys.filter((k) => k.startsWith(`${s}.`)).length;
    expect(section('assinatura')).toBe(20);
    expect(section('atualizacao')).toBe(19); // with the package manager's hint and command
    expect(section('idioma')).toBe(3);
    expect(section('janela')).toBe(2);
    expect(section('colunas')).toBe(16);
    expect(section('atalhos')).toBe(18);
    expect(section('categorias')).toBe(7);
    expect(section('esportes')).toBe(11);
    expect(section('corretora')).toBe(7);
    expect(section('avisos')).toBe(5);
    expect(section('book')).toBe(5);
    expect(section('aparencia')).toBe(64);
    expect(section('mercadosCores')).toBe(46);
    expect(section('conta')).toBe(15);
  });
});
