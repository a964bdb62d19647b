// The dead-man switch setting: the engine keeps the heartbeats going and says how they fare.
import { orderHeartbeatSet, useOrderHeartbeatTopic } from '../bridge';
import { useTexts } from '../i18n';

export function DeadManSwitch() {
  const t = useTexts();
  const hb = useOrderHeartbeatTopic();
  if (hb === null) return null;
  const toggle = () => {
    orderHeartbeatSet({ enabled: !hb.enabled }).catch((e) => console.error('settings: dead-man switch not saved', e));
  };
  const state = hb.state === 'on' || hb.state === 'failing' || hb.state === 'unavailable' ? hb.state : 'off';
  return (
    <section class="qv-dead-man">
      <label class="qv-check-line">
        <input type="checkbox" checked={hb.enabled} onChange={toggle} />
        <span>{t('config.deadMan.titulo')}</span>
      </label>
      <p class="qv-muted">{t('config.deadMan.desc')}</p>
      {hb.enabled && (
        <p class={`qv-dead-man-state qv-dead-man-${state}`} data-state={state}>
          {t(`config.deadMan.estado.${state}`)}
        </p>
      )}
    </section>
  );
}
