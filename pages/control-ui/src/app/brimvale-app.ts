import { LitElement, html } from 'lit';

// The application element. It renders into its own light DOM so that the
// one global stylesheet reaches every view.
export class BrimvaleApp extends LitElement {
  protected override createRenderRoot(): HTMLElement {
    return this;
  }

  protected override render() {
    return html`<main class="shell"><h1>Brimvale</h1><p>Gateway Dashboard</p></main>`;
  }
}

if (!customElements.get('brimvale-app')) customElements.define('brimvale-app', BrimvaleApp);
