// Where the main window starts: the markets list when a signing key is armed, L2
// credentials are held and the terms are accepted; otherwise settings. Any failure
// counts as "no".
import { hasL2Creds, hasSigningKey, termsAccepted } from '../bridge';

export type Caller = (cmd: string) => Promise<unknown>;

async function yes(caller: Caller, cmd: string): Promise<boolean> {
  try {
    return (await caller(cmd)) === true;
  } catch {
    return false;
  }
}

const checks: Record<string, () => Promise<unknown>> = {
  has_signing_key: hasSigningKey,
  has_l2_creds: hasL2Creds,
  terms_accepted: termsAccepted,
};

export async function decideRoot(caller: Caller = (cmd) => checks[cmd]()): Promise<'/markets' | '/settings'> {
  const checks = await Promise.all([
    yes(caller, 'has_signing_key'),
    yes(caller, 'has_l2_creds'),
    yes(caller, 'terms_accepted'),
  ]);
  return checks.every(Boolean) ? '/markets' : '/settings';
}
