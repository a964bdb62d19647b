import { describe, expect, it } from 'vitest';
import { decideRoot } from './root_decision';

type Answer = boolean | 'throws' | 'other';

function caller(answers: Record<string, Answer>) {
  return async (cmd: string) => {
    const a = answers[cmd];
    if (a === 'throws' || a === undefined) throw new Error(`unknown command ${cmd}`);
    return a === 'other' ? 'true' : a;
  };
}

describe('root decision', () => {
  it.each<[string, Answer, Answer, Answer, string]>([
    ['all three hold', true, true, true, '/markets'],
    ['no key', false, true, true, '/settings'],
    ['no credentials', true, false, true, '/settings'],
    ['terms not accepted', true, true, false, '/settings'],
    ['vault call fails', 'throws', true, true, '/settings'],
    ['terms unreadable', true, true, 'throws', '/settings'],
    ['an answer that is not exactly true', true, 'other', true, '/settings'],
  ])('%s -> %s', async (_name, key, creds, terms, to) => {
    const route = await decideRoot(caller({ has_signing_key: key, has_l2_creds: creds, terms_accepted: terms }));
    expect(route).toBe(to);
  });
});
