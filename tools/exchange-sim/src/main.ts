// Entry point: starts one simulator and prints its base URLs as one JSON line.
import { Sim } from './sim.js';

function parseArgs(argv: string[]): { seed: number; activity: boolean } {
  let seed = 1;
  let activity = true;
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--seed') seed = Number(argv[++i]);
    else if (a.startsWith('--seed=')) seed = Number(a.slice(7));
    else if (a === '--frozen') activity = false;
    else if (a === '--help' || a === '-h') {
      process.stdout.write('usage: start [--seed N] [--frozen]\n');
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
  return { seed, activity };
}

const { seed, activity } = parseArgs(process.argv.slice(2));
const sim = new Sim({ seed });
const urls = await sim.start({ seed, activity });
process.stdout.write(JSON.stringify(urls) + '\n');

const stop = () => {
  sim.stop().finally(() => process.exit(0));
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
