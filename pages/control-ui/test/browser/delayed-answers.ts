// Holds the gateway's answers to one method on their way to the page, so that
// a test sees what a slow network makes of an answer the gateway gave at the
// request (the page meanwhile takes events and sends as usual).
//
//   const history = delayAnswers('chat.history', 2_500);
//   const ui = await open('/chat', { beforeLoad: history.install });
//   await expect.poll(history.delivered).toBe(1);
import type { Page } from 'playwright-core';

/** Holds every answer to `method` for `ms` (only the first `count` when given); counts those delivered. */
export function delayAnswers(method: string, ms: number, count = Number.POSITIVE_INFINITY) {
  const delivered = { count: 0 };
  let held = 0;
  const install = (page: Page) => page.routeWebSocket(/./, (socket) => {
    const server = socket.connectToServer();
    const heldIds = new Set<string>();
    socket.onMessage((message) => {
      const frame = typeof message === 'string' ? JSON.parse(message) as { method?: string; id?: string } : null;
      if (frame?.method === method && frame.id && held < count) {
        held += 1;
        heldIds.add(frame.id);
      }
      server.send(message);
    });
    server.onMessage((message) => {
      const frame = typeof message === 'string' ? JSON.parse(message) as { type?: string; id?: string } : null;
      if (frame?.type !== 'res' || !frame.id || !heldIds.has(frame.id)) {
        socket.send(message);
        return;
      }
      setTimeout(() => {
        socket.send(message);
        delivered.count += 1;
      }, ms);
    });
  });
  return { install, delivered: () => delivered.count };
}

/** The page has handled what reached it and rendered. */
export const settled = (page: Page) => page.evaluate(async () => {
  await new Promise((resolve) => setTimeout(resolve, 0));
  await (document.querySelector('brimvale-app') as unknown as { updateComplete: Promise<unknown> }).updateComplete;
});
