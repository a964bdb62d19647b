// Entry point: starts one simulator and prints its base URLs as one JSON line.
import { Sim } from './sim.js';
import { CATALOGUE_SIZES, CatalogueSize } from './catalogue.js';

const USAGE = 'usage: start [--seed N] [--frozen] [--practice] [--fund DOLLARS] [--legacy-book] [--catalogue standard|large]\n';

function parseArgs(argv: string[]): {
  seed: number;
  activity: boolean;
  practice: boolean;
  fund: number;
  legacyBook: boolean;
  catalogue: CatalogueSize;
} {
  let seed = 1;
  let activity = true;
  let practice = false;
  let fund = 0;
  // The environment lets a wrapper script choose the feed and the catalogue without changing
  // its command line.
  let legacyBook = process.env.QV_SIM_LEGACY_BOOK === '1';
  let catalogue = process.env.QV_SIM_CATALOGUE || 'standard';
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--seed') seed = Number(argv[++i]);
    else if (a.startsWith('--seed=')) seed = Number(a.slice(7));
    else if (a === '--frozen') activity = false;
    else if (a === '--practice') practice = true;
    else if (a === '--fund') fund = Number(argv[++i]);
    else if (a === '--legacy-book') legacyBook = true;
    else if (a === '--catalogue') catalogue = argv[++i] ?? '';
    else if (a.startsWith('--catalogue=')) catalogue = a.slice(12);
    else if (a === '--help' || a === '-h') {
      process.stdout.write(USAGE);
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
  if (!CATALOGUE_SIZES.includes(catalogue as CatalogueSize)) {
    process.stderr.write(`--catalogue takes ${CATALOGUE_SIZES.join(' or ')}\n`);
    process.exit(2);
  }
  return { seed, activity, practice, fund, legacyBook, catalogue: catalogue as CatalogueSize };
}

const { seed, activity, practice, fund, legacyBook, catalogue } = parseArgs(process.argv.slice(2));
const sim = new Sim({ seed, legacyBook, catalogue, practice });
const urls = await sim.start({ seed, activity });
if (fund > 0) {
  // A practice account for a person at the screen: its key goes to stderr, never stdout.
  // It holds a few resolved positions, so there is something to redeem.
  const { acct, privateKey } = sim.createAccount({ collateral: fund, signatureType: 0, settled: true });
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
