import { render } from 'lit';
import { describe, expect, it, vi } from 'vitest';
import { renderAppearanceSection } from './appearance-section';

describe('the appearance section', () => {
  const mount = () => {
    const actions = { onTheme: vi.fn(), onBorderRadius: vi.fn() };
    const container = document.createElement('div');
    render(renderAppearanceSection({ theme: 'knot', borderRadius: 25, gatewayUrl: 'ws://me:pw-123@127.0.0.1:28789/', connected: true, serverVersion: '1.2.3' }, actions), container);
    return { container, actions };
  };

  it('lists the families in the picker order with the current one checked', () => {
    const { container } = mount();
    const choices = [...container.querySelectorAll('.theme-choice')];
    expect(choices.map((choice) => [choice.querySelector('.theme-choice__label')!.textContent, choice.querySelector('.theme-choice__description')!.textContent]))
      .toEqual([['Vale', 'Chroma family'], ['Knot', 'Black & red'], ['Dash', 'Chocolate blueprint']]);
    expect(container.querySelector('[aria-checked="true"].theme-choice')?.getAttribute('data-family')).toBe('knot');
    expect([...container.querySelectorAll('.radius-choice')].map((choice) => choice.textContent)).toEqual(['None', 'Slight', 'Default', 'Round', 'Full']);
  });

  it('hands the choices to the page', () => {
    const { container, actions } = mount();
    container.querySelector<HTMLButtonElement>('[data-family="dash"]')!.click();
    container.querySelector<HTMLButtonElement>('[data-radius="100"]')!.click();
    expect(actions.onTheme).toHaveBeenCalledWith('dash', expect.any(Object));
    expect(actions.onBorderRadius).toHaveBeenCalledWith(100);
  });

  it('shows the gateway URL without its credentials', () => {
    const { container } = mount();
    expect(container.textContent).toContain('ws://127.0.0.1:28789/');
    expect(container.textContent).not.toContain('pw-123');
  });
});
