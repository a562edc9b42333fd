// The terminal tab: a toolbar with the session's status, "清屏" and "重启",
// above the container the emulator lives in. The tab's chunk exports only
// renderTerminal; its controller outlives the tab's renders, so leaving the
// tab and coming back re-attaches to the same session.
import { html, nothing } from 'lit';
import './terminal.css';
import './terminal-status';
import { TERMINAL_CONTAINER_ID, browserTerminalHost } from './browser-host';
import { TerminalController } from './terminal-controller';

const controller = new TerminalController(browserTerminalHost);

export interface TerminalViewProps {
  active: boolean;
  /** The gateway's address; the terminal talks to the client, not to it. */
  gatewayUrl?: string;
}

export function renderTerminal({ active }: TerminalViewProps) {
  if (!active) return nothing;
  void controller.mountAfterRender();
  return html`
    <section class="terminal-page">
      <div class="terminal-toolbar">
        <brimvale-terminal-status class="terminal-status" .controller=${controller}></brimvale-terminal-status>
        <div class="terminal-toolbar__actions">
          <button type="button" class="btn terminal-toolbar__button" title="清屏" @click=${() => controller.clearScreen()}>清屏</button>
          <button type="button" class="btn terminal-toolbar__button terminal-toolbar__button--accent" title="重启终端"
            @click=${() => void controller.restartTerminal()}>重启</button>
        </div>
      </div>
      <div id=${TERMINAL_CONTAINER_ID} class="terminal-container"></div>
    </section>
  `;
}
