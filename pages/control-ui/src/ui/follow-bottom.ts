// A directive for a scrolling element: while `follow` is on, each render
// scrolls it to the bottom once the render has been committed.
import { Directive, directive, PartType, type ElementPart, type PartInfo } from 'lit/directive.js';
import { noChange } from 'lit';

class FollowBottom extends Directive {
  constructor(part: PartInfo) {
    super(part);
    if (part.type !== PartType.ELEMENT) throw new Error('followBottom belongs on an element');
  }

  render(_follow: boolean) {
    return noChange;
  }

  override update(part: ElementPart, [follow]: [boolean]) {
    const element = part.element;
    if (follow) queueMicrotask(() => {
      element.scrollTop = element.scrollHeight;
    });
    return noChange;
  }
}

export const followBottom = directive(FollowBottom);

/** Whether a scrolled element shows its last pixels (a little slack for rounding). */
export function isScrolledToBottom(element: Element, slackPx = 4): boolean {
  return element.scrollHeight - element.scrollTop - element.clientHeight <= slackPx;
}
