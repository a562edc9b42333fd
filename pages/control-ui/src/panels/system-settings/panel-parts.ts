// The pieces every card is built from: the card frame, a labelled section,
// a row of choice buttons, a switch row and the restart banner.
import { html, nothing, type TemplateResult } from 'lit';
import type { Choice, ChoiceTone } from './settings-choices';

export type IconTone = ChoiceTone | 'grey';

export interface CardHeading {
  name: string;
  icon: TemplateResult;
  tone: IconTone;
  title: string;
  subtitle: string;
  badge?: TemplateResult;
}

export function renderCard(heading: CardHeading, body: unknown) {
  return html`
    <section class="card card--${heading.name}">
      <div class="card-head">
        <span class="card-icon tone-${heading.tone}">${heading.icon}</span>
        <div class="card-titles">
          <h3 class="card-title">${heading.title}</h3>
          <p class="card-subtitle">${heading.subtitle}</p>
        </div>
        ${heading.badge ?? nothing}
      </div>
      <div class="card-body">${body}</div>
    </section>
  `;
}

/** A section label and, after a no-break space, its hint. */
export function renderSection(name: string, label: string, hint: string, body: unknown) {
  return html`
    <div class="section section--${name}">
      <div class="section-label">${label}<span class="section-hint">\u00a0${hint}</span></div>
      ${body}
    </div>
  `;
}

export function renderChoices<Value extends string>(choices: readonly Choice<Value>[], selected: Value, choose: (value: Value) => void) {
  return html`
    <div class="choices" style="--columns: ${choices.length}">
      ${choices.map(
        (choice) => html`
          <button
            type="button"
            class="choice ${choice.value === selected ? `choice--selected tone-${choice.tone}` : ''}"
            aria-pressed=${choice.value === selected ? 'true' : 'false'}
            data-value=${choice.value}
            @click=${() => choose(choice.value)}
          >
            <span class="choice-label">${choice.label}</span>
            <span class="choice-value">${choice.value}</span>
          </button>
        `,
      )}
    </div>
  `;
}

export interface SwitchRow {
  name: string;
  icon?: string;
  title: string;
  detail: string;
  checked: boolean;
  disabled?: boolean;
  toggle: () => void;
}

export function renderSwitchRow(row: SwitchRow) {
  return html`
    <div class="switch-row switch-row--${row.name}">
      ${row.icon ? html`<span class="row-icon">${row.icon}</span>` : nothing}
      <div class="row-text">
        <div class="row-title">${row.title}</div>
        <div class="row-detail">${row.detail}</div>
      </div>
      <button
        type="button"
        role="switch"
        class="switch ${row.checked ? 'switch--on' : ''}"
        aria-checked=${row.checked ? 'true' : 'false'}
        aria-label=${row.title}
        ?disabled=${row.disabled ?? false}
        @click=${row.toggle}
      ></button>
    </div>
  `;
}

export function renderRestartBanner(name: string, text: string, restartNow: () => void, later: () => void) {
  return html`
    <div class="restart-banner restart-banner--${name}" role="status">
      <span class="restart-banner-text">${text}</span>
      <button type="button" class="btn btn--primary" data-action="restart" @click=${restartNow}>立即重启</button>
      <button type="button" class="btn" data-action="later" @click=${later}>稍后</button>
    </div>
  `;
}

export const spinner = html`<span class="spinner" aria-hidden="true"></span>`;
