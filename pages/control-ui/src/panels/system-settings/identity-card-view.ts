// The identity card: assistant name, form of address and time zone, saved
// together by "保存配置".
import { html, nothing } from 'lit';
import type { IdentityCardController, IdentityField } from './identity-card-controller';
import { userIcon } from './icons';
import { renderCard, spinner } from './panel-parts';
import type { SystemSettingsState } from './panel-state';
import { TIME_ZONES } from './settings-choices';
import { stateOption } from '../../ui/state-option';

const SAVE_STATUS = {
  idle: nothing,
  success: html`<span class="save-status save-status--success">✓ 已保存</span>`,
  error: html`<span class="save-status save-status--error">保存失败</span>`,
};

const valueOf = (event: Event) => (event.target as HTMLInputElement | HTMLSelectElement).value;

function renderTimeZones(selected: string) {
  // A stored zone outside the list is offered as it is, so that the save sends it back unchanged.
  const zones = TIME_ZONES.some((zone) => zone.value === selected) ? TIME_ZONES : [...TIME_ZONES, { value: selected, label: selected }];
  return zones.map((zone) => stateOption(zone.value, zone.label, zone.value === selected));
}

export function renderIdentityCard(state: SystemSettingsState, card: IdentityCardController) {
  const edit = (field: IdentityField) => (event: Event) => card.edit(field, valueOf(event));
  return renderCard(
    { name: 'identity', icon: userIcon, tone: 'blue', title: '身份配置', subtitle: '设置 AI 助手名称和用户称呼' },
    html`
      <label class="field field--botName">
        <span class="field-label">AI 助手名称</span>
        <input type="text" placeholder="Dovaz" .value=${state.botName} @input=${edit('botName')} />
      </label>
      <label class="field field--userName">
        <span class="field-label">你的称呼</span>
        <input type="text" placeholder="主人" .value=${state.userName} @input=${edit('userName')} />
      </label>
      <label class="field field--timezone">
        <span class="field-label">时区</span>
        <select .value=${state.timezone} @change=${edit('timezone')}>${renderTimeZones(state.timezone)}</select>
      </label>
      <div class="action-bar">
        <button type="button" class="btn btn--primary save-identity-btn" ?disabled=${state.saving} @click=${() => card.save()}>
          ${state.saving ? spinner : nothing}保存配置
        </button>
        ${SAVE_STATUS[state.saveStatus]}
      </div>
    `,
  );
}
