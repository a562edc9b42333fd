// The page asks before it goes only while a view holds unsaved edits, and a
// page of the same tab that starts after it went names those views once.
import { describe, expect, it } from 'vitest';
import { reportPanelUnsaved } from '../ui/panel-unsaved';
import { UNSAVED_VIEWS_KEY, UnsavedEditsGuard } from './unsaved-edits';

function setUp() {
  const storage = new Map<string, string>();
  const fakeStorage = {
    getItem: (key: string) => storage.get(key) ?? null,
    setItem: (key: string, value: string) => void storage.set(key, value),
    removeItem: (key: string) => void storage.delete(key),
  } as Storage;
  const target = new EventTarget();
  let views: string[] = [];
  const guard = new UnsavedEditsGuard(fakeStorage, target as unknown as Window, () => views);
  // Whether the page would ask now.
  const asks = () => !target.dispatchEvent(new Event('beforeunload', { cancelable: true }));
  return { storage, guard, asks, setViews: (next: string[]) => { views = next; } };
}

describe('UnsavedEditsGuard', () => {
  it('asks and names the views only while some hold unsaved edits', () => {
    const { storage, guard, asks, setViews } = setUp();
    guard.start();
    expect([asks(), storage.has(UNSAVED_VIEWS_KEY)]).toEqual([false, false]);
    setViews(['config', 'cron']);
    guard.follow();
    expect([asks(), storage.get(UNSAVED_VIEWS_KEY)]).toEqual([true, '["config","cron"]']);
    setViews([]);
    guard.follow();
    expect([asks(), storage.has(UNSAVED_VIEWS_KEY)]).toEqual([false, false]);
    guard.stop();
  });

  it('names the views a page of this tab left without saving once, at the next start', () => {
    const { storage, guard } = setUp();
    storage.set(UNSAVED_VIEWS_KEY, '["config","agents"]');
    expect(guard.takeLost()).toEqual(['config', 'agents']);
    expect(guard.takeLost()).toEqual([]);
    storage.set(UNSAVED_VIEWS_KEY, '{not json');
    expect(guard.takeLost()).toEqual([]);
  });

  it('follows a desktop panel\'s own report', () => {
    const { guard, asks } = setUp();
    guard.start();
    let unsaved = true;
    reportPanelUnsaved('ai', () => unsaved);
    expect([asks(), guard.unsavedViews]).toEqual([true, ['ai']]);
    unsaved = false;
    reportPanelUnsaved('ai', () => unsaved);
    expect(asks()).toBe(false);
    guard.stop();
  });
});
