// The command palette overlay: a query field and the filtered entries by
// category. Arrow keys move the selection (wrapping), Enter runs it, Escape
// (wherever the focus is in it) and a click beside the palette close it; Tab
// stays inside it.
import { html, nothing } from 'lit';
import { t } from '../i18n/i18n';
import { focusTrap } from '../ui/focus-trap';
import type { PaletteEntry, PaletteState } from './palette';

export interface PaletteActions {
  onQuery(query: string): void;
  onMove(step: number): void;
  onRun(entry: PaletteEntry): void;
  onClose(): void;
}

function onKeydown(palette: PaletteState, actions: PaletteActions) {
  return (event: KeyboardEvent) => {
    const steps: Record<string, number> = { ArrowDown: 1, ArrowUp: -1 };
    if (event.key in steps) actions.onMove(steps[event.key]);
    else if (event.key === 'Enter') {
      const entry = palette.current();
      if (entry) actions.onRun(entry);
    } else return;
    event.preventDefault();
  };
}

export function renderPalette(palette: PaletteState, actions: PaletteActions) {
  if (!palette.open) return nothing;
  const visible = palette.visible();
  const selectedId = palette.current()?.id;
  let lastCategory = '';
  return html`
    <div class="palette-backdrop" @click=${(event: Event) => { if (event.target === event.currentTarget) actions.onClose(); }}>
      <div class="palette" role="dialog" aria-modal="true" aria-label=${t('shell.commandPalette')}
        ${focusTrap({ initialFocus: '.palette__query', onEscape: actions.onClose })}>
        <input class="palette__query" type="text" placeholder=${t('shell.palette.placeholder')} autocomplete="off" .value=${palette.query}
          @input=${(event: Event) => actions.onQuery((event.target as HTMLInputElement).value)} @keydown=${onKeydown(palette, actions)} />
        <ul class="palette__list" role="listbox">
          ${visible.map((entry) => {
            const heading = entry.category !== lastCategory ? html`<li class="palette__category" role="presentation">${entry.category}</li>` : nothing;
            lastCategory = entry.category;
            return html`${heading}
              <li class="palette__entry ${entry.id === selectedId ? 'palette__entry--selected' : ''}" role="option" aria-selected=${entry.id === selectedId}
                data-entry=${entry.id} @click=${() => actions.onRun(entry)}>
                <span class="palette__label">${entry.label}</span><span class="palette__description">${entry.description}</span>
              </li>`;
          })}
          ${visible.length === 0 ? html`<li class="palette__empty">${t('shell.palette.noResults')}</li>` : nothing}
        </ul>
      </div>
    </div>`;
}
