// Entry point: starts one simulator and prints its base URLs as one JSON line.
import { Sim } from './sim.js';

function parseArgs(argv: string[]): { seed: number; activity: boolean; fund: number; legacyBook: boolean } {
  let seed = 1;
  let activity = true;
  let fund = 0;
  // The environment lets a wrapper script choose the feed without changing its command line.
  let legacyBook = process.env.QV_SIM_LEGACY_BOOK === '1';
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--seed') seed = Number(argv[++i]);
    else if (a.startsWith('--seed=')) seed = Number(a.slice(7));
    else if (a === '--frozen') activity = false;
    else if (a === '--fund') fund = Number(argv[++i]);
    else if (a === '--legacy-book') legacyBook = true;
    else if (a === '--help' || a === '-h') {
      process.stdout.write('usage: start [--seed N] [--frozen] [--fund DOLLARS] [--legacy-book]\n');
      process.exit(0);
    } else {
      process.stderr.write(`unknown argument: ${a}\n`);
      process.exit(2);
    }
  }
  if (!Number.isInteger(seed)) {
    process.stderr.write('--seed takes an integer\n');
    process.exit(2);
  }
  if (!Number.isFinite(fund) || fund < 0) {
    process.stderr.write('--fund takes an amount of dollars\n');
    process.exit(2);
  }
  return { seed, activity, fund, legacyBook };
}

const { seed, activity, fund, legacyBook } = parseArgs(process.argv.slice(2));
const sim = new Sim({ seed, legacyBook });
const urls = await sim.start({ seed, activity });
if (fund > 0) {
  // A practice account for a person at the screen: its key goes to stderr, never stdout.
  const { acct, privateKey } = sim.createAccount({ collateral: fund, signatureType: 0 });
  sim.relayAccount = acct;
  process.stderr.write(`practice account ${acct.signer} with $${fund}; private key ${privateKey}\n`);
}
process.stdout.write(JSON.stringify(urls) + '\n');

const stop = () => {
  // Leave promptly even if a client holds a connection open (a hanging fault, say).
  setTimeout(() => process.exit(0), 500).unref();
  sim.stop().finally(() => process.exit(0));
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
