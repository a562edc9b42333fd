import { describe, expect, it } from 'vitest';
import './brimvale-app';

describe('brimvale-app', () => {
  it('is defined once and renders into its light DOM', async () => {
    const element = document.createElement('brimvale-app') as HTMLElement & { updateComplete: Promise<boolean> };
    document.body.append(element);
    await element.updateComplete;
    expect(element.shadowRoot).toBeNull();
    expect(element.querySelector('main')).not.toBeNull();
  });
});
