// For tests: the engine's topics pushed by hand, with the subscribe a mocked bridge hands
// out and the useTopic a mocked hooks module answers with.
import { useEffect, useState } from 'preact/hooks';

export type Listener = (v: unknown) => void;

export function scriptedTopics() {
  const listeners = new Map<string, Set<Listener>>();
  const topics = new Map<string, unknown>();
  const subscribe = (topic: string, fn: Listener) => {
    const set = listeners.get(topic) ?? new Set();
    listeners.set(topic, set);
    set.add(fn);
    if (topics.has(topic)) fn(topics.get(topic));
    return () => void set.delete(fn);
  };
  const push = (topic: string, v: unknown) => {
    topics.set(topic, v);
    for (const l of [...(listeners.get(topic) ?? [])]) l(v);
  };
  const useTopic = <T,>(topic: string, initial: T): T => {
    const [v, setV] = useState<T>((topics.get(topic) as T) ?? initial);
    useEffect(() => subscribe(topic, (x) => setV(x as T)), [topic]);
    return v;
  };
  return { listeners, topics, subscribe, push, useTopic };
}
