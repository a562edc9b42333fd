// The layout follower finds the layout's own elements by their place: markup
// of a message in the content area that carries their classes is not taken
// for them.
import { describe, expect, it, vi } from 'vitest';
import { LayoutFollower } from './layout-follower';

const MESSAGE = '<main class="content"><article class="chat-msg"><div class="chat-text"><p class="nav-item--active topbar">markup</p></div></article></main>';

function follow(shell: string) {
  const host = Object.assign(document.createElement('div'), { addController: () => {} });
  host.innerHTML = shell;
  document.body.append(host);
  const scrolled: string[] = [];
  for (const element of host.querySelectorAll<HTMLElement>('*')) {
    element.scrollIntoView = vi.fn(() => { scrolled.push(element.textContent!); });
  }
  new LayoutFollower(host as never).hostUpdated();
  host.remove();
  return scrolled;
}

describe('LayoutFollower', () => {
  it.each([
    ['focus mode: no sidebar, a message with its classes', `<div class="shell shell--focus">${MESSAGE}</div>`, []],
    ['the sidebar\'s active entry beside such a message', `<div class="shell"><aside class="sidebar"><nav><a class="nav-item nav-item--active">Chat</a></nav></aside>${MESSAGE}</div>`, ['Chat']],
  ])('%s', (_name, shell, scrolled) => {
    expect(follow(shell)).toEqual(scrolled);
  });
});
