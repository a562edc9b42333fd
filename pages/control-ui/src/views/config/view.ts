// The configuration editor on a tab's section set: a header with the file,
// its validity and the save actions; a search; the form by sections (each
// section re-renders only when its own value, schema or marks change) or,
// on the config tab, the raw JSON text.
import { html, nothing } from 'lit';
import { i18n, shownText, t, type ShownText } from '../../i18n/i18n';
import { renderDangerCallout } from '../../ui/callout';
import { renderDiscardConfirmation } from '../../ui/discard-confirmation';
import { guard } from 'lit/directives/guard.js';
import { APPEARANCE_SECTION, visibleSections, type ConfigEditorScope } from './config-scopes';
import type { ConfigController } from './controller';
import { isJsonObject, type JsonPath } from './json-path';
import { renderAppearanceSection, type AppearanceActions, type AppearanceState } from './appearance-section';
import { keyLabel, renderField, type FieldActions, type FieldContext } from './form-fields';
import { sectionSchemaOf } from './schema-form';
import { hintFor } from './ui-hints';
import './config-editor.css';

export interface ConfigViewActions {
  /** The tab's section set; by default the one the controller last loaded. */
  scope?: ConfigEditorScope;
  /** The appearance tab's section; absent where the page has none to offer. */
  appearance?: { state: AppearanceState; actions: AppearanceActions };
}

/** How many sections were rendered since the page loaded (the benchmark reads it). */
export const renderCounts = { sections: 0 };

const fieldActions = (controller: ConfigController): FieldActions => ({
  onValue: (path: JsonPath, value: unknown) => controller.setField(path, value),
  onError: (path: JsonPath, error: ShownText, typed: string) => controller.refuseField(path, error, typed),
  onReveal: (path: JsonPath) => controller.toggleReveal(path),
});

function renderHeader(controller: ConfigController, scope: ConfigEditorScope) {
  const { snapshot, dirty, busy, loading } = controller;
  const idle = !busy && !loading;
  return html`<header class="config-editor__header">
    <div class="config-editor__title">
      <h2>${scope.rootLabel}</h2>
      ${snapshot?.path ? html`<span class="config-editor__path mono">${snapshot.path}</span>` : nothing}
      ${snapshot ? html`<span class="badge ${snapshot.valid ? 'badge--ok' : 'badge--danger'}">${t(snapshot.valid ? 'config.valid' : 'config.invalid')}</span>` : nothing}
      ${dirty ? html`<span class="badge badge--warn config-editor__dirty">${t('common.unsavedChanges')}</span>` : nothing}
    </div>
    <div class="config-editor__actions">
      ${scope.modeToggle ? html`<div class="segmented" role="group" aria-label=${t('config.mode')}>
        <button type="button" class="btn btn--small ${controller.mode === 'form' ? 'btn--active' : ''}" data-mode="form" @click=${() => controller.setMode('form')}>${t('config.form')}</button>
        <button type="button" class="btn btn--small ${controller.mode === 'raw' ? 'btn--active' : ''}" data-mode="raw" @click=${() => controller.setMode('raw')}>${t('config.raw')}</button>
      </div>` : nothing}
      <button type="button" class="btn btn--small" data-action="reveal-all" @click=${() => controller.toggleRevealAll()}>${t(controller.revealedAll ? 'config.hideSecrets' : 'config.revealSecrets')}</button>
      <button type="button" class="btn btn--small" data-action="reload" ?disabled=${!idle} @click=${() => void controller.reload()}>${t('common.reload')}</button>
      <button type="button" class="btn btn--small" data-action="open-file" @click=${() => void controller.openFile()}>${t('config.openFile')}</button>
      <button type="button" class="btn btn--small" data-action="save" ?disabled=${!idle || !dirty} @click=${() => void controller.save()}>${busy === 'save' ? t('common.saving') : t('common.save')}</button>
      <button type="button" class="btn btn--small btn--primary" data-action="apply" ?disabled=${!idle || !dirty} @click=${() => void controller.apply()}>${busy === 'apply' ? t('config.applying') : t('config.apply')}</button>
    </div>
  </header>`;
}

function renderIssues(controller: ConfigController) {
  const issues = controller.snapshot?.issues ?? [];
  if (issues.length === 0) return nothing;
  return html`<ul class="callout callout--warn config-editor__issues">
    ${issues.map((issue) => html`<li>${issue.path ? html`<span class="mono">${issue.path}</span>: ` : nothing}${issue.message}</li>`)}
  </ul>`;
}

function renderSection(controller: ConfigController, context: FieldContext, section: string, actions: ConfigViewActions) {
  if (section === APPEARANCE_SECTION) {
    if (!actions.appearance) return nothing;
    return html`<section class="config-section" data-section=${section}><h3>${t('config.appearance.theme')}</h3>
      ${renderAppearanceSection(actions.appearance.state, actions.appearance.actions)}</section>`;
  }
  const schema = sectionSchemaOf(controller.schemaInfo.schema, section) ?? {};
  const value = isJsonObject(controller.working) ? controller.working[section] : undefined;
  // The locale too: a section's buttons and notices are words of the page.
  return guard([schema, value, controller.revisionOf(section), context.query, controller.revealedAll, context.hints, i18n.getLocale()], () => {
    renderCounts.sections += 1;
    const field = renderField(context, [section], schema, value);
    if (field === nothing) return nothing;
    const label = hintFor(context.hints, [section])?.label ?? keyLabel(section);
    return html`<section class="config-section" data-section=${section}><h3>${label}</h3>${field}</section>`;
  });
}

function renderForm(controller: ConfigController, scope: ConfigEditorScope, actions: ConfigViewActions) {
  const schema = controller.schemaInfo.schema;
  const schemaSections = isJsonObject(schema?.properties) ? Object.keys(schema.properties) : [];
  const documentSections = isJsonObject(controller.working) ? Object.keys(controller.working) : [];
  const sections = visibleSections(scope, schemaSections, documentSections);
  const context: FieldContext = {
    hints: controller.schemaInfo.uiHints,
    mask: controller.maskRule,
    typed: controller.typedPaths,
    loaded: controller.snapshot?.config,
    numberTexts: controller.draft.numberTexts,
    errors: controller.fieldErrors,
    refused: controller.refusedTexts,
    query: controller.search.trim().toLowerCase(),
    actions: fieldActions(controller),
  };
  if (controller.working === null && controller.snapshot) {
    return html`<div class="callout callout--warn">${t('config.notObject')}</div>`;
  }
  // Raw text that does not parse holds the form: editing a field would drop it.
  const held = controller.formHeld;
  return html`${held ? html`<div class="callout callout--warn config-editor__held">${t('config.formHeld')}</div>` : nothing}
    <fieldset class="config-form" ?disabled=${held}>${sections.map((section) => renderSection(controller, context, section, actions))}</fieldset>`;
}

function renderRaw(controller: ConfigController) {
  return html`<div class="config-raw">
    <textarea class="config-raw__text mono" spellcheck="false" .value=${controller.rawText}
      @input=${(event: Event) => controller.setRawText((event.target as HTMLTextAreaElement).value)}></textarea>
    ${controller.rawError ? html`<div class="config-field__error">${shownText(controller.rawError)}</div>` : nothing}
  </div>`;
}

export function renderConfig(controller: ConfigController, actions: ConfigViewActions = {}) {
  const scope = actions.scope ?? controller.scope;
  const showsRaw = scope.modeToggle && controller.mode === 'raw';
  return html`<section class="view view--config config-editor" data-view="config" data-scope=${scope.rootLabel}>
    ${renderHeader(controller, scope)}
    ${renderDangerCallout(controller.error)}
    ${renderIssues(controller)}
    ${showsRaw ? nothing : html`<input class="config-input config-editor__search" type="search" placeholder=${t('config.search')}
      .value=${controller.search} @input=${(event: Event) => controller.setSearch((event.target as HTMLInputElement).value)} />`}
    ${showsRaw ? renderRaw(controller) : renderForm(controller, scope, actions)}
    ${renderDiscardConfirmation(controller.question, 'config-discard')}
  </section>`;
}
