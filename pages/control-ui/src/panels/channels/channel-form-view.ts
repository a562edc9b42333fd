// The selected channel's card: title from its shown row and one input per
// field, in table order.
import { html, nothing } from 'lit';
import type { ChannelForm, ChannelFormField } from './channel-forms';
import type { ConfigForm } from './channel-form-state';
import { icon } from './channel-icons';
import { stateOption, withStateChoice } from '../../ui/state-option';

export interface ChannelFormViewState {
  form: ChannelForm;
  configForm: ConfigForm;
  visiblePasswords: ReadonlySet<string>;
  onInput: (key: string, text: string) => void;
  onTogglePassword: (key: string) => void;
}

const inputText = (event: Event) => (event.target as HTMLInputElement | HTMLSelectElement).value;

function renderInput(field: ChannelFormField, text: string, state: ChannelFormViewState) {
  if (field.type === 'select') {
    return html`
      <select id=${`field-${field.key}`} name=${field.key} @change=${(event: Event) => state.onInput(field.key, inputText(event))}>
        ${stateOption('', '请选择...', text === '')}
        ${withStateChoice((field.options ?? []).map((option): [string, string] => [option.value, option.label]), text).map(([value, label]) => stateOption(value, label, value === text))}
      </select>
    `;
  }
  const input = (type: string) => html`
    <input id=${`field-${field.key}`} name=${field.key} type=${type} autocomplete="off" spellcheck="false"
      placeholder=${field.placeholder ?? ''} .value=${text} @input=${(event: Event) => state.onInput(field.key, inputText(event))} />
  `;
  if (field.type === 'text') return input('text');
  const visible = state.visiblePasswords.has(field.key);
  const toggleLabel = visible ? '隐藏' : '显示';
  return html`
    <div class="password">
      ${input(visible ? 'text' : 'password')}
      <button type="button" class="icon-button" data-toggle=${field.key} title=${toggleLabel} aria-label=${toggleLabel}
        @click=${() => state.onTogglePassword(field.key)}>${icon(visible ? 'eyeOff' : 'eye')}</button>
    </div>
  `;
}

function renderField(field: ChannelFormField, state: ChannelFormViewState) {
  const text = state.configForm[field.key] ?? '';
  return html`
    <div class="field" data-key=${field.key}>
      <label for=${`field-${field.key}`}>
        ${field.label}${field.required ? html`<span class="required">*</span>` : nothing}${text !== '' ? html`<span class="filled">✓</span>` : nothing}
      </label>
      ${renderInput(field, text, state)}
    </div>
  `;
}

export function renderChannelForm(state: ChannelFormViewState) {
  const { form } = state;
  return html`
    <header class="card-header">
      <span class="tile tile--${form.theme}">${icon(form.icon)}</span>
      <div>
        <h2>${form.name} 配置</h2>
        <p class="muted">${form.helpText}</p>
      </div>
    </header>
    <div class="fields">${form.fields.map((field) => renderField(field, state))}</div>
  `;
}
