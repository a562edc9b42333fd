// One field of the generated form, by the kind its schema maps to; objects
// and lists recurse. Secrets from the gateway show the mask in a read-only
// field until the user reveals them, so the mask can never be typed into the
// document; a secret the user types is no mask and stays an editable
// password input while typed.
import { html, nothing, type TemplateResult } from 'lit';
import { live } from 'lit/directives/live.js';
import { shownText, t, type ShownText } from '../../i18n/i18n';
import { isJsonObject, pathKey, valueAt, type JsonPath } from './json-path';
import { jsonTextKeepingNumbers, type NumberTexts } from './json-numbers';
import { REDACTED, countMasks, isMasked, isRevealed, maskDocument, unmaskDocument, type MaskRule } from './masking';
import { fieldKindOf, newItemOf, parseJsonInput, parseNumberInput, type EnumOption, type Schema } from './schema-form';
import { isSensitivePath } from './sensitive-path';
import { hintFor, type UiHints } from './ui-hints';
import { stateOption } from '../../ui/state-option';

export interface FieldActions {
  onValue(path: JsonPath, value: unknown): void;
  /** A refused input: its error and the text as typed, which the field keeps showing until it is mended or the edits go. */
  onError(path: JsonPath, error: ShownText, typed: string): void;
  onReveal(path: JsonPath): void;
}

export interface FieldContext {
  hints: UiHints;
  mask: MaskRule;
  /** Paths (dotted) of texts the user typed: shown as typed, never as the mask. */
  typed: ReadonlySet<string>;
  /** The document as last loaded: a JSON field's masks may stand for its secrets (an edit undone). */
  loaded: unknown;
  /** Numbers as the file wrote them, so a JSON field shows them so too. */
  numberTexts: NumberTexts;
  errors: Record<string, ShownText>;
  /** Per field path, the refused text the field shows in place of its value. */
  refused: Record<string, string>;
  /** Lower-cased search text; empty shows everything. */
  query: string;
  actions: FieldActions;
}

type Rendered = TemplateResult | typeof nothing;

// A member with no label of its own is named by its key as the file spells
// it ("dmPolicy"), the same in every language: a made-up English title
// ("Dm Policy") reads as neither the key nor a translation.
export const keyLabel = (key: string) => key;

function labelOf(context: FieldContext, path: JsonPath, schema: unknown): string {
  const title = isJsonObject(schema) && typeof schema.title === 'string' ? schema.title : null;
  const last = path[path.length - 1];
  return hintFor(context.hints, path)?.label ?? title ?? (typeof last === 'number' ? `#${last + 1}` : keyLabel(String(last ?? '')));
}

function helpOf(context: FieldContext, path: JsonPath, schema: unknown): string | null {
  const description = isJsonObject(schema) && typeof schema.description === 'string' ? schema.description : null;
  return hintFor(context.hints, path)?.help ?? description;
}

const matchesQuery = (context: FieldContext, path: JsonPath, label: string) =>
  context.query === '' || label.toLowerCase().includes(context.query) || pathKey(path).toLowerCase().includes(context.query);

// Members in the hints' order, then the schema's, then the document's own.
function membersOf(context: FieldContext, path: JsonPath, properties: [string, Schema][], additional: Schema | null, value: unknown) {
  const order = (key: string) => hintFor(context.hints, [...path, key])?.order ?? Number.MAX_SAFE_INTEGER;
  const known = [...properties].sort(([a], [b]) => order(a) - order(b));
  const names = new Set(known.map(([name]) => name));
  const extra = isJsonObject(value) ? Object.keys(value).filter((key) => !names.has(key)) : [];
  return [...known, ...extra.map((key): [string, unknown] => [key, additional ?? {}])];
}

export function renderField(context: FieldContext, path: JsonPath, schema: unknown, value: unknown, ancestorMatched = false): Rendered {
  const kind = fieldKindOf(schema, value);
  const label = labelOf(context, path, schema);
  const matched = ancestorMatched || matchesQuery(context, path, label);
  if (kind.kind === 'object') {
    const members = membersOf(context, path, kind.properties, kind.additional, value)
      .map(([key, memberSchema]) => renderField(context, [...path, key], memberSchema, isJsonObject(value) ? value[key] : undefined, matched))
      .filter((member) => member !== nothing);
    if (members.length === 0 && !matched) return nothing;
    return html`<fieldset class="config-object" data-path=${pathKey(path)}><legend>${label}</legend>${renderHelp(context, path, schema)}${members}</fieldset>`;
  }
  if (!matched) return nothing;
  const key = pathKey(path);
  const error = context.errors[key];
  return html`<div class="config-field config-field--${kind.kind}" data-path=${key}>
    <label class="config-field__label">${label}</label>
    ${renderHelp(context, path, schema)}
    ${isMasked(context.mask, path, value) && kind.kind !== 'json' && !context.typed.has(key) ? renderMasked(context, path) : renderControl(context, path, kind, value)}
    ${error ? html`<div class="config-field__error">${shownText(error)}</div>` : nothing}
  </div>`;
}

function renderHelp(context: FieldContext, path: JsonPath, schema: unknown) {
  const help = helpOf(context, path, schema);
  return help ? html`<div class="config-field__help">${help}</div>` : nothing;
}

function revealButton(context: FieldContext, path: JsonPath, shown: boolean) {
  return html`<button type="button" class="btn btn--small config-field__reveal" @click=${() => context.actions.onReveal(path)}>${t(shown ? 'config.field.hide' : 'config.field.reveal')}</button>`;
}

function renderMasked(context: FieldContext, path: JsonPath) {
  return html`<div class="config-field__row"><input class="config-input" type="text" readonly .value=${REDACTED} />${revealButton(context, path, false)}</div>`;
}

const optionText = (option: EnumOption) => (typeof option === 'string' ? option : JSON.stringify(option));

function renderControl(context: FieldContext, path: JsonPath, kind: ReturnType<typeof fieldKindOf>, value: unknown): Rendered {
  const { onValue, onError } = context.actions;
  const secret = isSensitivePath(path, context.hints);
  switch (kind.kind) {
    case 'boolean':
      return html`<input class="config-checkbox" type="checkbox" .checked=${live(value === true)}
        @change=${(event: Event) => onValue(path, (event.target as HTMLInputElement).checked)} />`;
    case 'text': {
      const placeholder = hintFor(context.hints, path)?.placeholder ?? '';
      const shown = !secret || isRevealed(context.mask, path);
      return html`<div class="config-field__row"><input class="config-input" type=${shown ? 'text' : 'password'} autocomplete="off"
        placeholder=${placeholder} .value=${live(typeof value === 'string' ? value : '')}
        @input=${(event: Event) => onValue(path, (event.target as HTMLInputElement).value)} />${secret ? revealButton(context, path, shown) : nothing}</div>`;
    }
    case 'number': {
      // A text input: a number input answers "" for text it cannot read
      // ("8080-"), which would look like a cleared field.
      const refused = context.refused[pathKey(path)];
      return html`<input class="config-input" type="text" inputmode=${kind.integer ? 'numeric' : 'decimal'} autocomplete="off"
        .value=${live(refused ?? (typeof value === 'number' ? String(value) : ''))}
        @change=${(event: Event) => {
          const typed = (event.target as HTMLInputElement).value;
          const parsed = parseNumberInput(typed, kind);
          if ('error' in parsed) onError(path, parsed.error, typed);
          else onValue(path, parsed.value);
        }} />`;
    }
    case 'enum':
      return html`<select class="config-input" @change=${(event: Event) => onValue(path, kind.options[Number((event.target as HTMLSelectElement).value)])}>
        ${kind.options.includes(value as EnumOption) ? nothing : html`<option value="" selected>—</option>`}
        ${kind.options.map((option, index) => stateOption(String(index), optionText(option), option === value))}
      </select>`;
    case 'array':
      return renderList(context, path, kind.items, Array.isArray(value) ? value : []);
    default:
      return renderJson(context, path, value);
  }
}

function renderList(context: FieldContext, path: JsonPath, items: Schema, list: unknown[]) {
  const { onValue } = context.actions;
  return html`<div class="config-list">
    ${list.map((item, index) => html`<div class="config-list__item">
      ${renderField(context, [...path, index], items, item, true)}
      <button type="button" class="btn btn--small" @click=${() => onValue(path, list.filter((_, at) => at !== index))}>${t('common.remove')}</button>
    </div>`)}
    <button type="button" class="btn btn--small" @click=${() => onValue(path, [...list, newItemOf(items)])}>${t('common.add')}</button>
  </div>`;
}

// A value the form cannot shape, as JSON text; secrets inside it are masked
// there too and put back when the text is taken: from the value shown, else
// (a key renamed and named back) from the value as loaded, whichever leaves
// fewer masks, never a mix of both.
function renderJson(context: FieldContext, path: JsonPath, value: unknown) {
  const masked = maskDocument(value, context.mask, path);
  const shown = context.refused[pathKey(path)] ?? (value === undefined ? '' : jsonTextKeepingNumbers(masked, context.numberTexts, path) ?? '');
  return html`<textarea class="config-input config-json" rows="3" .value=${live(shown)}
    @change=${(event: Event) => {
      const typed = (event.target as HTMLTextAreaElement).value;
      const parsed = parseJsonInput(typed);
      if ('error' in parsed) {
        context.actions.onError(path, parsed.error, typed);
        return;
      }
      const loaded = valueAt(context.loaded, path);
      const own = unmaskDocument(parsed.value, value, masked);
      const fromLoaded = unmaskDocument(parsed.value, loaded, maskDocument(loaded, context.mask, path));
      context.actions.onValue(path, countMasks(fromLoaded) < countMasks(own) ? fromLoaded : own);
    }}></textarea>`;
}
