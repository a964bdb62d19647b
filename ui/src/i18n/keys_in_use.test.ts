// Every dictionary key the engine puts in a phrase and every key the views ask for exists:
// a key only written in code would show up on screen as the key itself.
import { readdirSync, readFileSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import en from './en.json';
import pt from './pt.json';

type Source = { file: string; text: string };
type Tree = { [key: string]: unknown };

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../../..');
const SECTIONS = Object.keys(pt);
const KEY = new RegExp(`^(?:${SECTIONS.map((s) => s.replace(/[-.]/g, '\\$&')).join('|')})\\.[\\w.-]*$`);

function sources(dir: string, keep: (file: string) => boolean, skipDirs: RegExp, out: Source[] = []): Source[] {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) {
      if (!skipDirs.test(entry.name)) sources(path, keep, skipDirs, out);
    } else if (keep(entry.name)) {
      out.push({ file: path.slice(root.length + 1), text: readFileSync(path, 'utf8') });
    }
  }
  return out;
}

/** Leaves and inner groups ("a.b.") of a dictionary. */
function paths(node: unknown, prefix = '', out = new Set<string>()): Set<string> {
  if (node && typeof node === 'object' && !Array.isArray(node)) {
    if (prefix) out.add(prefix);
    for (const [k, v] of Object.entries(node as Tree)) paths(v, `${prefix}${k}${typeof v === 'object' && !Array.isArray(v) ? '.' : ''}`, out);
  } else {
    out.add(prefix);
  }
  return out;
}

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/**
 * Keys the engine writes: whole literals ("ladder.semBook"), prefixes it completes at run
 * time ("esportes." + id, checked as a group), and keys built by helpers that take a name,
 * such as `avisos("saldo.faltam")` for "ladder.avisos." + name, followed through helpers
 * of helpers and into the files that include the helper's header. Diagnostic tags and
 * topic names look like keys but are not: a literal right after `log(` or in a topic or
 * constant declaration is skipped.
 */
export function engineKeys(files: Source[]): { key: string; where: string }[] {
  const code = files.map((f) => ({ file: f.file, text: f.text.replace(/\/\/.*$/gm, '') }));
  type Body = { file: string; name: string; param: string; body: string };
  const bodies: Body[] = [];
  const constants = new Map<string, string>();
  for (const { file, text } of code) {
    for (const m of text.matchAll(/\b(k\w+)\s*=\s*"([^"]*)";/g)) constants.set(m[1], m[2]);
    for (const m of text.matchAll(/\b(\w+)\((?:const\s+)?std::string_view\s+(\w+)[^)]*\)\s*(?:const\s*)?\{/g)) {
      let depth = 1;
      let i = m.index + m[0].length;
      const start = i;
      while (depth > 0 && i < text.length) {
        if (text[i] === '{') depth++;
        else if (text[i] === '}') depth--;
        i++;
      }
      bodies.push({ file, name: m[1], param: m[2], body: text.slice(start, i - 1) });
    }
  }
  // helper "file#name" → [prefix, suffix] pairs it wraps its name argument in
  const helpers = new Map<string, [string, string][]>();
  const own = new Map<string, Set<string>>();
  for (const b of bodies) own.set(b.file, (own.get(b.file) ?? new Set()).add(b.name));
  const visible = (file: string, text: string): Map<string, [string, string][]> => {
    const out = new Map<string, [string, string][]>();
    for (const [id, forms] of helpers) {
      const [hfile, name] = id.split('#');
      const header = `${basename(hfile).replace(/\.(cpp|h)$/, '')}.h"`;
      if (hfile === file || (!own.get(file)?.has(name) && text.includes(header))) out.set(name, forms);
    }
    return out;
  };
  const add = (id: string, form: [string, string]): boolean => {
    const forms = helpers.get(id) ?? [];
    if (forms.some(([a, b]) => a === form[0] && b === form[1])) return false;
    helpers.set(id, [...forms, form]);
    return true;
  };
  for (let changed = true; changed; ) {
    changed = false;
    for (const { file, name, param: p, body } of bodies) {
      const id = `${file}#${name}`;
      const arg = `std::string\\(${p}\\)`;
      for (const m of body.matchAll(new RegExp(`"([^"]*)"\\s*\\+\\s*${arg}`, 'g'))) {
        if (KEY.test(m[1])) changed = add(id, [m[1], '']) || changed;
      }
      for (const m of body.matchAll(new RegExp(`std::string\\((k\\w+)\\)\\s*\\+\\s*${arg}`, 'g'))) {
        const prefix = constants.get(m[1]) ?? '';
        if (KEY.test(prefix)) changed = add(id, [prefix, '']) || changed;
      }
      const text = code.find((c) => c.file === file)!.text;
      for (const [h, forms] of visible(file, text)) {
        for (const m of body.matchAll(new RegExp(`\\b${h}\\("([^"]*)"\\)\\s*\\+\\s*${arg}`, 'g'))) {
          for (const [a, b] of forms) if (b === '') changed = add(id, [a + m[1], '']) || changed;
        }
        for (const m of body.matchAll(new RegExp(`\\b${h}\\((?:std::string\\()?${p}\\)?(?:\\s*\\+\\s*"([^"]*)")?\\s*[,)]`, 'g'))) {
          for (const [a, b] of forms) changed = add(id, [a, b + (m[1] ?? '')]) || changed;
        }
      }
    }
  }
  const found: { key: string; where: string }[] = [];
  for (const { file, text } of code) {
    const seen = visible(file, text);
    text.split('\n').forEach((line, i) => {
      const where = `${file}:${i + 1}`;
      for (const [h, forms] of seen) {
        for (const call of line.matchAll(new RegExp(`\\b${escape(h)}\\(([^(),{]*)`, 'g'))) {
          for (const lit of call[1].matchAll(/"([^"]*)"/g)) for (const [a, b] of forms) found.push({ key: a + lit[1] + b, where });
        }
      }
      for (const lit of line.matchAll(/"([^"]*)"/g)) {
        if (!KEY.test(lit[1])) continue;
        const before = line.slice(0, lit.index);
        if (/\blog\(\s*$/.test(before) || /QV_TOPIC\(\w+,\s*$/.test(before)) continue;
        if (/(string_view|char\*)\s+\w+\s*=\s*$/.test(before)) continue;
        found.push({ key: lit[1], where });
      }
    });
  }
  return found;
}

/** Keys the views name: literals, and templates whose fixed start must be a group. */
export function viewKeys(files: Source[]): { key: string; where: string }[] {
  const found: { key: string; where: string }[] = [];
  for (const { file, text } of files) {
    for (const m of text.matchAll(/'([^'\\\n]*)'|"([^"\\\n]*)"|`([^`]*)`/g)) {
      const s = m[1] ?? m[2] ?? m[3];
      const head = s.includes('${') ? s.slice(0, s.indexOf('${')) : s;
      if (!KEY.test(head)) continue;
      // a template's fixed start up to its last dot names a group
      const key = head === s ? s : head.slice(0, head.lastIndexOf('.') + 1);
      found.push({ key, where: file });
    }
  }
  return found;
}

function absentFrom(dict: unknown, used: { key: string; where: string }[]): string[] {
  const known = paths(dict);
  return [...new Set(used.filter((u) => !known.has(u.key)).map((u) => `${u.key} (${u.where})`))];
}

describe('dictionary keys in use', () => {
  const engine = sources(join(root, 'engine'), (f) => /\.(cpp|h)$/.test(f), /^(tests|itests)$/);
  const views = sources(join(root, 'ui/src'), (f) => /\.tsx?$/.test(f) && !/\.test\.tsx?$/.test(f) && f !== 'protocol.gen.ts', /^node_modules$/);

  it('every key the engine writes into a phrase is in both dictionaries', () => {
    const used = engineKeys(engine);
    expect(used.length).toBeGreaterThan(100);
    expect(absentFrom(pt, used)).toEqual([]);
    expect(absentFrom(en, used)).toEqual([]);
  });

  it('every key the views ask for is in both dictionaries', () => {
    const used = viewKeys(views);
    expect(used.length).toBeGreaterThan(100);
    expect(absentFrom(pt, used)).toEqual([]);
    expect(absentFrom(en, used)).toEqual([]);
  });

  it('finds keys built by helpers, through helpers of helpers and included headers, and skips log tags', () => {
    const files: Source[] = [
      {
        file: 'engine/x/notes.cpp',
        text: [
          'constexpr const char* kAvisos = "ladder.avisos.";',
          'std::string avisos(std::string_view key) { return std::string(kAvisos) + std::string(key); }',
          'std::string sonda(std::string_view key) { return avisos("sondaCancel.") + std::string(key); }',
          'Notice notice(std::string_view name) {',
          '  return Notice{Phrase::of(avisos(name)), {Phrase::of(avisos(std::string(name) + "Ajuda"))}};',
          '}',
          'void f() {',
          '  log("ladder.avisos.naoExiste", {});',
          '  Phrase::of(sonda("cheia"));',
          '  Phrase::of(ok ? "mercados.titulo" : "mercados.semTitulo");',
          '}',
        ].join('\n'),
      },
      { file: 'engine/y/uses.cpp', text: '#include "x/notes.h"\nvoid g() { notify(notice("selecao")); }' },
      { file: 'engine/z/other.cpp', text: 'void h() { notice("naoDeveContar"); }' },
    ];
    expect(absentFrom(pt, engineKeys(files))).toEqual([
      'mercados.semTitulo (engine/x/notes.cpp:10)',
      'ladder.avisos.selecaoAjuda (engine/y/uses.cpp:2)',
    ]);
    const keys = engineKeys(files).map((u) => u.key);
    expect(keys).toContain('ladder.avisos.sondaCancel.cheia');
    expect(keys).toContain('ladder.avisos.selecao');
    expect(keys).not.toContain('ladder.avisos.naoExiste');
    expect(keys.some((k) => k.includes('naoDeveContar'))).toBe(false);
  });

  it('reads a view template by its fixed start', () => {
    const files: Source[] = [
      { file: 'a.tsx', text: "t(`ladder.colunas.${id}`); t('ladder.semBook'); t(`ladder.naoHa.${x}.label`); t('ladder.nada')" },
    ];
    expect(absentFrom(pt, viewKeys(files))).toEqual(['ladder.naoHa. (a.tsx)', 'ladder.nada (a.tsx)']);
  });
});
