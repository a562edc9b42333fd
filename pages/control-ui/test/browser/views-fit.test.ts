// Every tab in Chromium at 1280 by 800 against the stand-in gateway, in
// English and then, after a switch on the overview, in simplified Chinese:
// nothing in the content area is wider than the box it sits in (a box that
// scrolls is measured as a whole, and its scrollbar must be in sight), no
// heading or button label breaks inside a word, no placeholder is cut, and
// each tab opens at its top. One page goes through all the tabs of both
// languages; then a narrower window in traditional Chinese. Then dates and
// times in the chosen language, not the browser's. Then 1024 by 768 in every
// language with the sidebar open and collapsed (no field's text or choice
// cut, a table row's buttons in view without scrolling sideways, filters
// named on screen), and the dialogs that show a long id or address.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { TABS } from '../../src/app/tabs';
import { browserSuite } from './harness';
import { startStandInGateway } from './stand-in-gateway';
import { LONG_DEVICE_ID, seedEveryView } from './view-fixtures';

const TOKEN = 'views-fit-token';

const { open, server: gateway } = browserSuite(() => startStandInGateway({ token: TOKEN }));

// What shows that a tab's data has arrived, where the data decides the layout.
const DATA_SHOWN: Record<string, string> = {
  sessions: '[data-view=sessions] td[data-key=key]',
  instances: '[data-view=instances] tbody td',
  cron: 'tr[data-job-id]',
  nodes: '[data-section=devices] tbody tr',
  logs: '.log-row',
};

interface Misfit {
  what: string;
  problem: string;
}

/**
 * The content area's misfits: an element wider than its parent box (or
 * sticking out on the left), unless a box between them scrolls or clips,
 * and a heading or button whose label breaks inside a word. A run of
 * CJK characters without spaces counts as one word.
 */
function misfits({ root = 'main.content', scrollbarMayBeBelow = false }: { root?: string; scrollbarMayBeBelow?: boolean } = {}): Misfit[] {
  const found: Misfit[] = [];
  const describeElement = (element: Element) => {
    const text = (element.textContent ?? '').trim().replace(/\s+/g, ' ').slice(0, 40);
    return `${element.tagName.toLowerCase()}.${[...element.classList].join('.')} "${text}"`;
  };
  const clips = (element: Element) => getComputedStyle(element).overflowX !== 'visible';
  const main = document.querySelector(root);
  if (!main) return [{ what: root, problem: 'missing' }];
  if (main.scrollWidth > main.clientWidth + 1) found.push({ what: root, problem: `content ${main.scrollWidth - main.clientWidth}px wider than the area` });
  const inViewport = main.getBoundingClientRect();
  if (inViewport.left < -1 || inViewport.right > innerWidth + 1) found.push({ what: root, problem: 'wider than the window' });

  const mainBox = main.getBoundingClientRect();
  const walk = (parent: Element) => {
    const box = parent.getBoundingClientRect();
    for (const child of parent.children) {
      const style = getComputedStyle(child);
      if (style.display === 'none' || style.position === 'fixed' || style.position === 'absolute') continue;
      const rect = child.getBoundingClientRect();
      if (rect.width > 0 && rect.height > 0 && (rect.right > box.right + 1 || rect.left < box.left - 1)) {
        found.push({ what: describeElement(child), problem: `${Math.round(Math.max(rect.right - box.right, box.left - rect.left))}px outside ${describeElement(parent)}` });
        continue;
      }
      // A box that scrolls holds what is wider than itself, behind a
      // scrollbar in sight; one that clips must not cut anything off.
      if (!clips(child)) walk(child);
      else if (child.scrollWidth > child.clientWidth + 1 && style.textOverflow !== 'ellipsis') {
        const hidden = child.scrollWidth - child.clientWidth;
        if (style.overflowX === 'hidden' || style.overflowX === 'clip') found.push({ what: describeElement(child), problem: `${hidden}px cut off` });
        else if (!scrollbarMayBeBelow && rect.bottom > mainBox.bottom + 1) found.push({ what: describeElement(child), problem: `${hidden}px behind a scrollbar out of sight` });
      }
    }
  };
  walk(main);

  const topbar = root === 'main.content' ? ', .topbar button' : '';
  const labelled = document.querySelectorAll(`${root} :is(h1, h2, h3, h4, h5, h6, th, button, .btn, [role=tab], label, .field__label, .overview__stat > .muted)${topbar}`);
  for (const element of labelled) {
    const width = element.getBoundingClientRect().width;
    if (width === 0) continue;
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent ?? '';
      for (const word of text.matchAll(/\S+/g)) {
        const range = document.createRange();
        range.setStart(node, word.index);
        range.setEnd(node, word.index + word[0].length);
        const rects = [...range.getClientRects()].filter((r) => r.width > 0);
        const lines = new Set(rects.map((r) => Math.round(r.top)));
        // A word longer than the whole line (a device id) may only break.
        const longerThanLine = rects.reduce((sum, r) => sum + r.width, 0) > width;
        if (lines.size > 1 && !longerThanLine) found.push({ what: describeElement(element), problem: `"${word[0]}" breaks over ${lines.size} lines` });
      }
    }
  }

  // A placeholder is the field's label while it is empty: it must show
  // whole. Written in as the value for a moment, it measures as the field
  // draws it (no event goes out for a value set from a script).
  for (const input of document.querySelectorAll<HTMLInputElement>(`${root} input[placeholder]${topbar ? ', .topbar input[placeholder]' : ''}`)) {
    if (input.value !== '' || input.getBoundingClientRect().width === 0) continue;
    input.value = input.placeholder;
    const hidden = input.scrollWidth - input.clientWidth;
    input.value = '';
    if (hidden > 1) found.push({ what: describeElement(input), problem: `placeholder "${input.placeholder}" ${hidden}px cut off` });
  }
  // A short value (a model, a name) shows whole; a long one may scroll.
  for (const input of document.querySelectorAll<HTMLInputElement>(`${root} input:is(:not([type]), [type=text], [type=search])`)) {
    if (input.value === '' || input.value.length > 40 || input.getBoundingClientRect().width === 0) continue;
    const hidden = input.scrollWidth - input.clientWidth;
    if (hidden > 1) found.push({ what: describeElement(input), problem: `value "${input.value}" ${hidden}px cut off` });
  }
  // A select shows its chosen choice whole: a copy holding only that
  // choice, free to take its own width, is no wider than the select.
  for (const select of document.querySelectorAll<HTMLSelectElement>(`${root} select`)) {
    const chosen = select.selectedOptions[0];
    if (!chosen || select.getBoundingClientRect().width === 0) continue;
    const copy = select.cloneNode(false) as HTMLSelectElement;
    copy.append(chosen.cloneNode(true));
    Object.assign(copy.style, { position: 'absolute', visibility: 'hidden', width: 'auto', minWidth: '0', maxWidth: 'none' });
    select.after(copy);
    const needed = copy.getBoundingClientRect().width - select.getBoundingClientRect().width;
    copy.remove();
    if (needed > 1) found.push({ what: describeElement(select), problem: `choice "${chosen.text}" ${Math.round(needed)}px cut off` });
  }
  return found;
}

/**
 * Row actions out of reach: a button of a table row past the right edge of
 * the box that scrolls the table sideways, as it opens (not scrolled).
 */
function rowActionsOutOfView(): string[] {
  const found: string[] = [];
  for (const button of document.querySelectorAll<HTMLElement>('main.content tbody tr :is(button, .btn)')) {
    const rect = button.getBoundingClientRect();
    if (rect.width === 0) continue;
    let box = button.parentElement;
    while (box && box !== document.body && getComputedStyle(box).overflowX === 'visible') box = box.parentElement;
    if (!box) continue;
    const right = box.getBoundingClientRect().left + box.clientLeft + box.clientWidth;
    if (rect.right > right + 1) found.push(`"${(button.textContent ?? '').trim()}" in ${box.className || box.tagName}: ${Math.round(rect.right - right)}px past the edge`);
  }
  return found;
}

/**
 * Selects outside a table whose name shows nowhere on screen: a label
 * around or for them with text of its own, a text just before them, or a
 * first, empty choice that says what to choose while it shows (in a table,
 * the column's header names them).
 */
function unnamedSelects(): string[] {
  const found: string[] = [];
  for (const select of document.querySelectorAll<HTMLSelectElement>('main.content select')) {
    if (select.getBoundingClientRect().width === 0 || select.closest('td, th')) continue;
    const ownText = (label: Element) => [...label.childNodes].filter((node) => !node.contains(select)).map((node) => node.textContent).join('').trim();
    const named = [...select.labels].some((label) => ownText(label) !== '') || (select.previousElementSibling?.textContent ?? '').trim() !== ''
      || select.value === '';
    if (!named) found.push(`select "${select.name}" ("${select.selectedOptions[0]?.text ?? ''}") has no visible name`);
  }
  return found;
}

/**
 * The collapsed sidebar: everything in it sits inside its width, and every
 * control shown names itself (its text, or a title or label for an icon).
 */
function collapsedSidebarFaults(): string[] {
  const found: string[] = [];
  const sidebar = document.querySelector('.sidebar');
  if (!sidebar) return ['no sidebar'];
  const box = sidebar.getBoundingClientRect();
  for (const element of sidebar.querySelectorAll<HTMLElement>('*')) {
    const rect = element.getBoundingClientRect();
    if (rect.width === 0 || rect.height === 0) continue;
    const name = (element.getAttribute('aria-label') || element.title || element.innerText || '').trim();
    const what = `${element.tagName.toLowerCase()}.${[...element.classList].join('.')} "${name}"`;
    if (rect.right > box.right + 1 || rect.left < box.left - 1) found.push(`${what}: ${Math.round(Math.max(rect.right - box.right, box.left - rect.left))}px outside the sidebar`);
    if (element.matches('button, a') && name === '') found.push(`${what}: no name`);
  }
  return found;
}

/** Opens `tab` from the previous one scrolled to its end; says where the new one opened. */
/** The WCAG contrast ratio of an element's text on what shows behind it. */
function contrastOf(selector: string): number {
  const element = document.querySelector(selector);
  if (!element) return 0;
  const rgba = (colour: string) => (colour.match(/[\d.]+/g) ?? []).map(Number);
  let behind: Element | null = element;
  while (behind && (rgba(getComputedStyle(behind).backgroundColor)[3] ?? 1) === 0) behind = behind.parentElement;
  const luminance = (colour: string) => {
    const [r, g, b] = rgba(colour).map((channel) => channel / 255).map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [light, dark] = [luminance(getComputedStyle(element).color), luminance(getComputedStyle(behind ?? document.body).backgroundColor)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

/**
 * Texts in a status colour (danger, warn, success, accent), on a badge or a
 * chosen choice, that read below 4.5:1 on what shows behind them: the
 * backgrounds of their ancestors composited (a tint over the card), shadow
 * roots included.
 */
function lowContrastStatusTexts(): string[] {
  const probe = document.createElement('span');
  document.body.append(probe);
  const statusColours = new Set(['--danger', '--warn', '--success', '--accent'].map((name) => {
    probe.style.color = `var(${name})`;
    return getComputedStyle(probe).color;
  }));
  probe.remove();
  // "rgb(r g b)", "rgba(r, g, b, a)", or what color-mix() computes to: "color(srgb r g b / a)" in 0..1.
  const rgba = (colour: string): number[] => {
    const unit = colour.startsWith('color(srgb') ? 255 : 1;
    const parts = (colour.replace(/^color\(srgb/, '').match(/[\d.]+/g) ?? []).map(Number);
    return [(parts[0] ?? 0) * unit, (parts[1] ?? 0) * unit, (parts[2] ?? 0) * unit, colour.startsWith('rgba') || colour.includes('/') ? parts[3] ?? 1 : 1];
  };
  const parentOf = (element: Element): Element | null => element.parentElement ?? ((element.getRootNode() as ShadowRoot).host ?? null);
  const backdrop = (element: Element): number[] => {
    const layers: number[][] = [];
    for (let at: Element | null = element; at; at = parentOf(at)) {
      const colour = rgba(getComputedStyle(at).backgroundColor);
      if (colour[3] > 0) layers.push(colour);
      if (colour[3] >= 1) break;
    }
    let [r, g, b] = [255, 255, 255];
    for (const [lr, lg, lb, la] of layers.reverse()) [r, g, b] = [lr * la + r * (1 - la), lg * la + g * (1 - la), lb * la + b * (1 - la)];
    return [r, g, b];
  };
  const luminance = ([r, g, b]: number[]) => {
    const [x, y, z] = [r, g, b].map((channel) => channel / 255).map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
    return 0.2126 * x + 0.7152 * y + 0.0722 * z;
  };
  const found: string[] = [];
  const visit = (root: Element | ShadowRoot) => {
    for (const element of root.querySelectorAll('*')) {
      if (element.shadowRoot) visit(element.shadowRoot);
      const own = [...element.childNodes].filter((node) => node.nodeType === Node.TEXT_NODE).map((node) => node.textContent ?? '').join('').trim();
      if (own === '' || element.getBoundingClientRect().width === 0) continue;
      const style = getComputedStyle(element);
      const marked = element.matches('[class*=badge], .choice--selected, .choice--selected *');
      if (!statusColours.has(style.color) && !marked) continue;
      const [light, dark] = [luminance(rgba(style.color)), luminance(backdrop(element))].sort((x, y) => y - x);
      const ratio = (light + 0.05) / (dark + 0.05);
      if (ratio < 4.5) found.push(`${element.tagName.toLowerCase()}.${[...element.classList].join('.')} "${own.slice(0, 30)}" ${ratio.toFixed(2)}:1`);
    }
  };
  const main = document.querySelector('main.content');
  if (main) visit(main);
  return found;
}

/** Form controls of the content area that show the browser's own field rather than the theme's. */
function browserDefaultFields(): string[] {
  const probe = document.createElement('span');
  document.body.append(probe);
  const themed = new Set(['--bg', '--bg-elevated', '--bg-hover'].map((name) => {
    probe.style.backgroundColor = `var(${name})`;
    return getComputedStyle(probe).backgroundColor;
  }));
  probe.style.color = 'var(--text)';
  const text = getComputedStyle(probe).color;
  probe.remove();
  const fields = document.querySelectorAll<HTMLElement>("main.content :is(input:not([type=checkbox], [type=radio], [type=range], [type=color], [type=file], [type=hidden]), select, textarea)");
  return [...fields].filter((field) => field.getBoundingClientRect().width > 0).flatMap((field) => {
    const style = getComputedStyle(field);
    // A control drawn by a widget of its own (the terminal's key catcher) is not shown.
    if (style.opacity === '0') return [];
    const transparent = style.backgroundColor === 'rgba(0, 0, 0, 0)';
    if ((themed.has(style.backgroundColor) || transparent) && (field.matches(':disabled') || style.color === text)) return [];
    return [`${field.tagName.toLowerCase()}.${[...field.classList].join('.')}[${field.getAttribute('name') ?? field.getAttribute('aria-label') ?? ''}] ${style.backgroundColor} ${style.color}`];
  });
}

async function showTab(page: Page, tab: string): Promise<number> {
  await page.evaluate((id) => {
    const main = document.querySelector('main.content');
    main?.scrollTo({ top: main.scrollHeight });
    (document.querySelector('brimvale-app') as unknown as { setTab(tab: string): void }).setTab(id);
  }, tab);
  await page.waitForFunction((id) => document.querySelector('.shell')?.getAttribute('data-tab') === id
    && (document.querySelector('main.content')?.children.length ?? 0) > 0, tab);
  const shown = DATA_SHOWN[tab];
  if (shown) await page.waitForSelector(shown);
  // Settled: the same layout on two looks a moment apart.
  const layout = () => page.evaluate(() => {
    const main = document.querySelector('main.content')!;
    return `${main.scrollWidth}x${main.scrollHeight}:${main.querySelectorAll('*').length}`;
  });
  let previous = '';
  await expect.poll(async () => {
    const now = await layout();
    const settled = now === previous;
    previous = now;
    return settled;
  }, { interval: 250 }).toBe(true);
  return page.evaluate(() => document.querySelector('main.content')!.scrollTop);
}

describe('every tab at 1280 by 800', () => {
  it('fits its area in English and in simplified Chinese, with no label broken inside a word', async () => {
    await seedEveryView(gateway());
    const ui = await open(`/overview#token=${TOKEN}`, { localStorage: { 'brimvale.i18n.locale': 'en' } });
    try {
      const { page } = ui;
      await page.setViewportSize({ width: 1280, height: 800 });
      const found: string[] = [];
      for (const locale of ['en', 'zh-CN']) {
        if (locale !== 'en') {
          await showTab(page, 'overview');
          await page.locator('select[name=locale]').selectOption(locale);
          await page.waitForFunction(() => document.querySelector('.breadcrumb__current')?.textContent === '概览');
        }
        for (const { id } of TABS) {
          const openedAt = await showTab(page, id);
          if (openedAt !== 0) found.push(`${locale} ${id}: opened scrolled down by ${openedAt}px`);
          for (const { what, problem } of await page.evaluate(misfits, {})) found.push(`${locale} ${id}: ${what}: ${problem}`);
          if (id === 'agents') {
            // The chosen panel's tab under the pointer, as right after a click.
            const chosen = '.agents__tabs [aria-selected=true]';
            await page.hover(chosen);
            const contrast = await page.evaluate(contrastOf, chosen);
            if (contrast < 4.5) found.push(`${locale} agents: the chosen panel's tab reads at ${contrast.toFixed(2)}:1`);
          }
        }
      }
      expect(found).toEqual([]);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, 180_000);
});

describe('status colours and fields', () => {
  it.each(['light', 'dark'] as const)('status texts read at 4.5:1 or more and fields take the theme on every tab in %s mode', async (colorScheme) => {
    await seedEveryView(gateway());
    const ui = await open(`/overview#token=${TOKEN}`, { colorScheme, localStorage: { 'brimvale.i18n.locale': 'zh-CN' } });
    try {
      const { page } = ui;
      await page.setViewportSize({ width: 1280, height: 800 });
      const found: string[] = [];
      for (const { id } of TABS) {
        await showTab(page, id);
        for (const text of await page.evaluate(lowContrastStatusTexts)) found.push(`${id}: ${text}`);
        for (const field of await page.evaluate(browserDefaultFields)) found.push(`${id}: unstyled ${field}`);
      }
      expect(found).toEqual([]);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, 120_000);
});

describe('every tab in a narrower window, in traditional Chinese', () => {
  // A wide table scrolls in its own box here, whose scrollbar may sit below
  // the fold of a shorter window; the views themselves still fit.
  it('fits its area at 1024 by 768, with no label broken inside a word', async () => {
    await seedEveryView(gateway());
    const ui = await open(`/overview#token=${TOKEN}`, { localStorage: { 'brimvale.i18n.locale': 'zh-TW' } });
    try {
      const { page } = ui;
      await page.setViewportSize({ width: 1024, height: 768 });
      const found: string[] = [];
      for (const { id } of TABS) {
        await showTab(page, id);
        for (const { what, problem } of await page.evaluate(misfits, { scrollbarMayBeBelow: true })) found.push(`${id}: ${what}: ${problem}`);
      }
      expect(found).toEqual([]);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, 120_000);
});

describe('dates and times', () => {
  const AT = Date.UTC(2030, 0, 2, 15, 4, 5);

  it('log lines show their time in the chosen language and the browser\'s time zone, on one line', async () => {
    const at = '2026-12-15T02:22:02.232Z';
    await gateway().control('POST', '/fixtures/logs', { lines: [JSON.stringify({ time: at, level: 'warn', subsystem: 'cron', message: 'job late' })] });
    const ui = await open(`/logs#token=${TOKEN}`, { locale: 'en-US', timezoneId: 'Asia/Kolkata', localStorage: { 'brimvale.i18n.locale': 'zh-CN' } });
    try {
      const { page } = ui;
      const time = page.locator('.log-row__time').first();
      await expect.poll(() => time.textContent()).toBe('07:52:02');
      // One line: the time is one box, and the row is lower than two of its message's lines.
      const [timeBoxes, rowHeight, lineHeight] = await page.evaluate(() => {
        const row = document.querySelector('.log-row')!;
        return [row.querySelector('.log-row__time')!.getClientRects().length, row.getBoundingClientRect().height, row.querySelector('.log-row__message')!.getBoundingClientRect().height];
      });
      expect(timeBoxes).toBe(1);
      expect(rowHeight).toBeLessThan(2 * lineHeight);

      await showTab(page, 'overview');
      await expect.poll(() => page.locator('.overview__log-line').first().textContent()).toMatch(/^07:52:02 warn job late$/);
      expect([ui.violations, ui.pageErrors]).toEqual([[], []]);
    } finally {
      await ui.close();
    }
  }, 60_000);
  const JOB = { id: 'once', name: 'Once', enabled: true, schedule: { kind: 'at', at: new Date(AT).toISOString() }, payload: { kind: 'systemEvent', text: 'x' }, state: { nextRunAtMs: AT } };

  it.each([
    { browser: 'en-US', chosen: 'zh-CN', switchTo: 'en' },
    { browser: 'zh-CN', chosen: 'en', switchTo: 'zh-CN' },
  ])('are written in the chosen $chosen with the browser in $browser, and follow a switch to $switchTo', async ({ browser, chosen, switchTo }) => {
    await gateway().control('POST', '/fixtures/cron', { jobs: [JOB] });
    const ui = await open(`/cron#token=${TOKEN}`, { locale: browser, timezoneId: 'UTC', localStorage: { 'brimvale.i18n.locale': chosen } });
    try {
      const { page } = ui;
      const written = (locale: string) => page.evaluate(([ms, tag]) => new Date(ms).toLocaleString(tag), [AT, locale] as const);
      expect(await written(chosen)).not.toBe(await written(browser));
      const row = page.locator('tr[data-job-id=once] td');
      // The schedule ("at ...") and the next run's title.
      const shown = async () => [await row.nth(1).textContent(), await row.nth(2).getAttribute('title')];
      const expected = async (locale: string) => {
        const moment = await written(locale);
        return [expect.stringContaining(moment), moment];
      };
      await expect.poll(shown, { timeout: 20_000 }).toEqual(await expected(chosen));
      // The usage chart's legend names its time axis in the same language.
      await showTab(page, 'usage');
      await expect.poll(() => page.locator('.u-legend .u-series:first-child .u-label').first().textContent())
        .toBe(chosen === 'en' ? 'Time' : '时间');

      await showTab(page, 'overview');
      await page.locator('select[name=locale]').selectOption(switchTo);
      await expect.poll(() => page.evaluate(() => localStorage.getItem('brimvale.i18n.locale'))).toBe(switchTo);
      await showTab(page, 'cron');
      await expect.poll(shown).toEqual(await expected(switchTo));
      expect([ui.violations, ui.pageErrors]).toEqual([[], []]);
    } finally {
      await ui.close();
    }
  }, 60_000);
});

describe('every tab at 1024 by 768 in every language', () => {
  // The window users get on a small laptop: every view fits, nothing it
  // shows is cut, and a row's buttons are in view without scrolling the
  // table sideways; the same with the sidebar collapsed, which itself shows
  // only named controls that fit it.
  it.each(['en', 'zh-CN', 'zh-TW'])('fits in %s, sidebar open and collapsed', async (locale) => {
    await seedEveryView(gateway());
    const ui = await open(`/overview#token=${TOKEN}`, { localStorage: { 'brimvale.i18n.locale': locale } });
    try {
      const { page } = ui;
      await page.setViewportSize({ width: 1024, height: 768 });
      const found: string[] = [];
      for (const collapsed of [false, true]) {
        const mode = collapsed ? 'collapsed' : 'open';
        if (collapsed) {
          await page.locator('[data-action=collapse-nav]').click();
          await page.waitForSelector('.sidebar--collapsed');
          for (const fault of await page.evaluate(collapsedSidebarFaults)) found.push(`${mode} sidebar: ${fault}`);
        }
        for (const { id } of TABS) {
          await showTab(page, id);
          for (const { what, problem } of await page.evaluate(misfits, { scrollbarMayBeBelow: true })) found.push(`${mode} ${id}: ${what}: ${problem}`);
          for (const fault of await page.evaluate(rowActionsOutOfView)) found.push(`${mode} ${id}: ${fault}`);
          if (!collapsed) for (const fault of await page.evaluate(unnamedSelects)) found.push(`${id}: ${fault}`);
        }
      }
      expect(found).toEqual([]);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, 300_000);
});

describe('dialogs with long text at 1024 by 768, and their keyboard', () => {
  // A 64-character device id, a long address: the dialog wraps them
  // inside itself and keeps its buttons in sight.
  it.each(['en', 'zh-CN'])('fit their window in %s', async (locale) => {
    await seedEveryView(gateway());
    const ui = await open(`/nodes#token=${TOKEN}`, { localStorage: { 'brimvale.i18n.locale': locale } });
    try {
      const { page } = ui;
      await page.setViewportSize({ width: 1024, height: 768 });
      const found: string[] = [];
      // Each dialog fits, keeps Tab and Shift+Tab inside itself, and gives
      // the focus back to the button that opened it.
      const check = async (name: string, opener: Locator) => {
        await opener.click();
        await page.waitForSelector('.modal');
        for (const { what, problem } of await page.evaluate(misfits, { root: '.modal' })) found.push(`${name}: ${what}: ${problem}`);
        for (const key of ['Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
          await page.keyboard.press(key);
          if (!(await page.evaluate(() => Boolean(document.activeElement?.closest('.modal'))))) found.push(`${name}: ${key} left the dialog`);
        }
        await page.locator('.modal [data-action=cancel], .modal [data-action=close-token]').first().click();
        await page.waitForSelector('.modal', { state: 'detached' });
        if (!(await opener.evaluate((element) => element === document.activeElement))) found.push(`${name}: the focus did not go back to its button`);
      };
      const device = page.locator(`tr[data-device="${LONG_DEVICE_ID}"] .nodes__token[data-role=operator]`);
      await check('revoke', device.locator('[data-action=revoke]'));
      await check('new token', device.locator('[data-action=rotate]'));

      await showTab(page, 'sessions');
      await page.locator('[data-action=select-page]').click();
      await check('delete sessions', page.locator('[data-action=delete]'));
      expect(found).toEqual([]);
      expect(ui.pageErrors).toEqual([]);
    } finally {
      await ui.close();
    }
  }, 120_000);

  it('the gateway address confirmation fits with a long address', async () => {
    const address = `wss://${'gateway-behind-a-very-long-host-name.'.repeat(3)}example.net:18789/control`;
    const ui = await open(`/?gatewayUrl=${encodeURIComponent(address)}`, { localStorage: { 'brimvale.i18n.locale': 'en' } });
    try {
      const { page } = ui;
      await page.setViewportSize({ width: 1024, height: 768 });
      await page.waitForSelector('.gateway-url-confirmation');
      expect(await page.evaluate(misfits, { root: '.modal' })).toEqual([]);
    } finally {
      await ui.close();
    }
  }, 60_000);
});
