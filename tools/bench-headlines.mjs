// Prints every user counter of a Google Benchmark JSON report as "name value".
import { readFileSync } from 'node:fs';

const report = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const standard = new Set([
  'name', 'family_index', 'per_family_instance_index', 'run_name', 'run_type', 'repetitions',
  'repetition_index', 'threads', 'iterations', 'real_time', 'cpu_time', 'time_unit',
  'bytes_per_second', 'items_per_second', 'label', 'aggregate_name', 'aggregate_unit', 'error_occurred',
  'error_message',
]);
for (const b of report.benchmarks ?? []) {
  if (b.run_type === 'aggregate') continue;
  for (const [k, v] of Object.entries(b)) {
    if (!standard.has(k) && typeof v === 'number') console.log(`${k} ${Math.round(v * 100) / 100}`);
  }
}
