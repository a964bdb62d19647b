// The strips around the grid that hold the trader's tools: the status strip's buttons
// (Fechar, diagnostics, sound, settings), the token strip of a ladder outside a pop-up, and
// the stakes bar.
import { useEffect, useState } from 'preact/hooks';
import { ladderCloseMarket, ladderDiagCopied, ladderDiagCopy, ladderLayoutUpdate, ladderStake, ladderStream, copyDiagnostics, useLadderTradingTopic, type LadderLayout } from '../bridge';
import { showToast } from '../toast/toast';
import { playChime } from './chimes';
import { stakeText } from './SelectionHeader';
import { useTopicSelect, type Texts } from './window_hooks';

const ignore = () => {};

/** Copies the diagnostics. The engine builds them and, when the host copied them, says so
 * itself; when the page had to copy, it tells the engine where the text went so the notice
 * comes from one place. An engine that cannot hear that leaves the notice to the page. */
export async function copyLadderDiagnostics(texts: Texts): Promise<boolean> {
  let hostCopied = false;
  const copied = await copyDiagnostics(undefined, {
    read: async () => {
      const reply = await ladderDiagCopy();
      hostCopied = reply?.copied === true;
      return reply;
    },
  });
  if (hostCopied) return true;
  try {
    await ladderDiagCopied({ copied });
  } catch {
    showToast(
      copied
        ? { title: texts('ladder.avisos.diagCopiado'), description: texts('ladder.avisos.diagCopiadoAjuda') }
        : { title: texts('ladder.avisos.diagConsole'), description: texts('ladder.avisos.diagConsoleAjuda'), variant: 'destructive' },
    );
  }
  return copied;
}

export function StatusTools(props: { texts: Texts; onSettings: () => void }) {
  const { texts } = props;
  const trading = useLadderTradingTopic();
  const sound = useTopicSelect<LadderLayout, boolean>('ladder_layout', (l) => l?.sound === true);
  const toggleSound = () => {
    const on = !sound;
    ladderLayoutUpdate({ patch: { sound: on } }).catch(ignore);
    if (on) playChime('buy');
  };
  return (
    <>
      {trading?.hasPosition && (
        <button
          type="button"
          class={`gt-tool gt-close-market${trading.closeArmed ? ' gt-armed' : ''}`}
          title={texts('ladder.janela.fecharDica')}
          onClick={() => ladderCloseMarket({}).catch(ignore)}
        >
          {texts('ladder.janela.fechar')}
        </button>
      )}
      <button type="button" class="gt-tool gt-diag" title={texts('ladder.janela.diagDica')} aria-label={texts('ladder.copiarDiagnostico')} onClick={() => void copyLadderDiagnostics(texts)}>
        <svg viewBox="0 0 10 10" aria-hidden="true">
          <path d="M2 1h4l2 2v6h-6z M3 4h4 M3 6h4 M3 8h3" fill="none" stroke="currentColor" stroke-width="1" />
        </svg>
      </button>
      <button
        type="button"
        class={`gt-tool gt-sound${sound ? ' gt-lit' : ''}`}
        aria-pressed={sound}
        title={texts(sound ? 'ladder.janela.somLigado' : 'ladder.janela.somDesligado')}
        aria-label={texts(sound ? 'ladder.janela.somLigado' : 'ladder.janela.somDesligado')}
        onClick={toggleSound}
      >
        <svg viewBox="0 0 10 10" aria-hidden="true">
          <path d="M1 4h2l3-2.5v7l-3-2.5h-2z" fill="currentColor" />
          {sound ? <path d="M7.2 3.2q1.3 1.8 0 3.6" fill="none" stroke="currentColor" /> : <path d="M7 3.5l2.5 3 M9.5 3.5l-2.5 3" stroke="currentColor" />}
        </svg>
      </button>
      <button type="button" class="gt-tool gt-settings" title={texts('ladder.janela.configDica')} aria-label={texts('ladder.janela.configDica')} onClick={props.onSettings}>
        <svg viewBox="0 0 10 10" aria-hidden="true">
          <circle cx="5" cy="5" r="1.6" fill="none" stroke="currentColor" stroke-width="1.2" />
          <path d="M5 0.8v1.6 M5 7.6v1.6 M0.8 5h1.6 M7.6 5h1.6 M2 2l1.1 1.1 M6.9 6.9l1.1 1.1 M2 8l1.1-1.1 M6.9 3.1l1.1-1.1" stroke="currentColor" stroke-width="1.2" />
        </svg>
      </button>
    </>
  );
}

export function TokenStrip(props: { texts: Texts; token: string; connected: boolean }) {
  const { texts, connected } = props;
  const [typed, setTyped] = useState<string | null>(null);
  useEffect(() => setTyped(null), [props.token]);
  const token = typed ?? props.token;
  const toggle = () => ladderStream({ token: token.trim(), on: !connected }).catch(ignore);
  return (
    <form
      class="gt-token-strip"
      onSubmit={(e) => {
        e.preventDefault();
        toggle();
      }}
    >
      <input
        class="gt-token-field"
        type="text"
        spellcheck={false}
        autoComplete="off"
        placeholder={texts('ladder.janela.tokenPlaceholder')}
        aria-label={texts('ladder.janela.tokenPlaceholder')}
        disabled={connected}
        value={token}
        onInput={(e) => setTyped(e.currentTarget.value)}
      />
      <button type="submit" class={`gt-token-button${connected ? ' gt-stop' : ' gt-connect'}`}>
        {texts(connected ? 'ladder.janela.parar' : 'ladder.janela.conectar')}
      </button>
    </form>
  );
}

export function StakesBar(props: { stakes: readonly number[]; texts: Texts }) {
  const selected = useTopicSelect<{ selectedSize?: number }, number | null>('ladder_trading', (t) => t?.selectedSize ?? null);
  if (props.stakes.length === 0) return null;
  return (
    <div class="gt-stakes" role="group" aria-label={props.texts('ladder.janela.valores')}>
      {props.stakes.map((v, i) => (
        <button
          key={`${i}:${v}`}
          type="button"
          class={`gt-stake${v === selected ? ' gt-lit' : ''}`}
          aria-pressed={v === selected}
          onClick={() => ladderStake({ size: v }).catch(ignore)}
        >
          {stakeText(v)}
        </button>
      ))}
    </div>
  );
}
