// The ladder's chimes: short synthesised tones on one shared audio context. Where the
// platform gives no audio the chimes are skipped without a word.
export type ChimeKind = 'buy' | 'sell' | 'stale';

/** frequency (Hz), start (s), duration (s), peak gain */
type Tone = readonly [number, number, number, number];

export const CHIMES: Record<ChimeKind, readonly Tone[]> = {
  buy: [
    [880, 0, 0.09, 0.14],
    [1318.5, 0.075, 0.11, 0.12],
  ],
  sell: [
    [1318.5, 0, 0.09, 0.13],
    [783.99, 0.075, 0.13, 0.12],
  ],
  stale: [
    [523.25, 0, 0.1, 0.1],
    [523.25, 0.16, 0.12, 0.1],
  ],
};

const ATTACK_S = 0.012;
const STOP_AFTER_S = 0.02;

let context: AudioContext | null | undefined;

function audio(): AudioContext | null {
  if (context !== undefined) return context;
  const Ctor = (globalThis as { AudioContext?: typeof AudioContext }).AudioContext;
  try {
    context = Ctor ? new Ctor() : null;
  } catch {
    context = null;
  }
  return context;
}

/** Plays one chime now; true when it was scheduled. */
export function playChime(kind: ChimeKind): boolean {
  const ctx = audio();
  if (!ctx) return false;
  try {
    if (ctx.state === 'suspended') void ctx.resume().catch(() => undefined);
    const now = ctx.currentTime;
    for (const [freq, start, duration, peak] of CHIMES[kind]) {
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.type = 'sine';
      osc.frequency.value = freq;
      const t0 = now + start;
      const end = t0 + duration;
      gain.gain.setValueAtTime(0, t0);
      gain.gain.linearRampToValueAtTime(peak, t0 + ATTACK_S);
      gain.gain.exponentialRampToValueAtTime(0.0001, end);
      osc.connect(gain);
      gain.connect(ctx.destination);
      osc.start(t0);
      osc.stop(end + STOP_AFTER_S);
    }
    return true;
  } catch {
    return false;
  }
}
