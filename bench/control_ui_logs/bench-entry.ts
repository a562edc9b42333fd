// The page side of the logs append benchmark: the logs view with its real
// controller and buffer, a host without a gateway, and one timed step.
import { render } from 'lit';
import '../../pages/control-ui/src/views/logs/logs.css';
import { LogsController } from '../../pages/control-ui/src/views/logs/controller';
import { renderLogs } from '../../pages/control-ui/src/views/logs/view';

const host = { gatewayClient: () => null, requestUpdate: () => {} };
const controller = new LogsController(host);
const container = document.createElement('div');
document.body.append(container);

let next = 0;
const levels = ['trace', 'debug', 'info', 'warn', 'error', 'fatal'];
function batch(count: number): string[] {
  return Array.from({ length: count }, () => {
    const n = next++;
    return JSON.stringify({ 0: `subsystem/${n % 7}`, 1: `message number ${n} with some ordinary text in it`, _meta: { logLevelName: levels[n % 6].toUpperCase() }, time: '2026-12-14T08:00:00.000+08:00' });
  });
}

const paint = () => {
  render(renderLogs(controller), container);
  // Style and layout are part of showing the rows.
  return container.offsetHeight;
};

(window as unknown as Record<string, unknown>).logsBench = {
  /** Fills the buffer with `held` entries and renders them. */
  fill(held: number) {
    controller.buffer.append(batch(held));
    paint();
    return controller.buffer.length;
  },
  /** Appends a batch and renders it; answers the milliseconds the render took (the parse excluded). */
  appendAndRender(size: number) {
    controller.buffer.append(batch(size));
    const start = performance.now();
    paint();
    return performance.now() - start;
  },
  /** The same, with the parse of the lines counted in. */
  appendWithParse(size: number) {
    const lines = batch(size);
    const start = performance.now();
    controller.buffer.append(lines);
    paint();
    return performance.now() - start;
  },
  rows: () => container.querySelectorAll('.log-row').length,
};
