// An <option> that shows whether the state holds it. The attribute selects
// it when it is created; the property, checked against the live control,
// puts the state's choice back after the user picked another (a refused
// change, another record in the same form): a plain binding whose value did
// not change writes nothing.
import { html } from 'lit';
import { live } from 'lit/directives/live.js';

export function stateOption(value: string, label: unknown, selected: boolean) {
  return html`<option value=${value} ?selected=${selected} .selected=${live(selected)}>${label}</option>`;
}
