import { html, nothing, render } from 'lit';
import { afterEach, describe, expect, it } from 'vitest';
import { renderConfirmation } from './confirmation';

afterEach(() => document.body.replaceChildren());

const escape = () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
const settle = () => new Promise((resolve) => { queueMicrotask(() => resolve(undefined)); });

function question(id: string, answers: string[]) {
  return renderConfirmation({
    id, title: `${id}?`, body: '', confirmLabel: 'Yes', cancelLabel: 'No',
    onConfirm: () => answers.push(`${id} yes`), onCancel: () => answers.push(`${id} no`),
  });
}

describe('a confirmation', () => {
  it('takes the focus when it opens and is declined by Escape wherever the focus is, the newest first, and only while shown', async () => {
    const answers: string[] = [];
    const container = document.createElement('div');
    document.body.append(container);
    const show = (ids: string[]) => render(html`${ids.map((id) => question(id, answers))}`, container);

    show(['first']);
    await settle();
    expect(document.activeElement?.closest('.first')).not.toBeNull();
    expect(document.activeElement?.getAttribute('data-action')).toBe('cancel');
    (document.activeElement as HTMLElement).blur();
    escape();
    expect(answers).toEqual(['first no']);

    show(['first', 'second']);
    await settle();
    escape();
    expect(answers).toEqual(['first no', 'second no']);

    show(['first']);
    escape();
    render(nothing, container);
    escape();
    expect(answers).toEqual(['first no', 'second no', 'first no']);
  });
});
