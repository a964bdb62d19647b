import { useEffect, useState } from 'preact/hooks';
import { bridge } from './transports';

/** The latest value pushed on a topic; `initial` until the first push. */
export function useTopic<T>(topic: string, initial: T): T {
  const [value, setValue] = useState<T>(() => {
    const v = bridge().current(topic);
    return v === undefined ? initial : (v as T);
  });
  useEffect(() => bridge().subscribe(topic, (v) => setValue(v as T)), [topic]);
  return value;
}
