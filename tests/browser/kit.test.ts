import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, type Harness } from './harness';

let h: Harness;
beforeAll(async () => {
  h = await startHarness({ fixtures: true });
});
afterAll(async () => {
  await h.close();
});

const openKit = async () => {
  const opened = await h.open({ page: 'kit.html' });
  await opened.page.waitForSelector('#open');
  return opened;
};
const activeId = (page: Page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.getAttribute('aria-label') || document.activeElement?.tagName);

describe('modal', () => {
  it('traps focus, keeps Escape inside and gives focus back to the opener', async () => {
    const { page, errors } = await openKit();
    await page.evaluate(() => {
      (window as unknown as { outsideKeys: string[] }).outsideKeys = [];
      window.addEventListener('keydown', (e) => (window as unknown as { outsideKeys: string[] }).outsideKeys.push(e.key));
    });
    await page.click('#open');
    expect(await activeId(page)).toBe('name');
    const seen: unknown[] = [];
    for (let i = 0; i < 5; i++) {
      await page.keyboard.press('Tab');
      seen.push(await activeId(page));
    }
    expect(seen).toEqual(['finish', 'save', 'BUTTON', 'بستن', 'name']);
    await page.keyboard.press('Shift+Tab');
    expect(await activeId(page)).toBe('بستن');
    await page.keyboard.press('Escape');
    expect(await page.$('[role=dialog]')).toBeNull();
    expect(await activeId(page)).toBe('open');
    expect(await page.evaluate(() => (window as unknown as { outsideKeys: string[] }).outsideKeys.filter((k) => k === 'Escape'))).toEqual([]);
    expect(errors).toEqual([]);
  });

  it('cannot be dismissed while busy and hands focus back to the button after', async () => {
    const { page } = await openKit();
    await page.click('#open');
    await page.focus('#save');
    await page.keyboard.press('Enter');
    expect(await page.getAttribute('#save', 'aria-busy')).toBe('true');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('role'))).toBe('dialog');
    await page.keyboard.press('Escape');
    await page.mouse.click(5, 5);
    expect(await page.$('[role=dialog]')).not.toBeNull();
    // The spinner of a busy primary button appears after the loading delay.
    await page.waitForTimeout(400);
    const spinner = await page.evaluate(() => {
      const s = getComputedStyle(document.getElementById('save')!, '::before');
      return { width: s.width, opacity: getComputedStyle(document.getElementById('save')!).opacity };
    });
    expect(spinner).toEqual({ width: '12px', opacity: '0.85' });
    await page.evaluate(() => document.getElementById('finish')!.click());
    await page.waitForFunction(() => document.activeElement?.id === 'save');
  });

  it('keeps focus inside after a click on the backdrop of a busy dialog', async () => {
    const { page } = await openKit();
    await page.evaluate(() => {
      (window as unknown as { outsideKeys: string[] }).outsideKeys = [];
      window.addEventListener('keydown', (e) => (window as unknown as { outsideKeys: string[] }).outsideKeys.push(e.key));
    });
    await page.click('#open');
    await page.focus('#save');
    await page.keyboard.press('Enter');
    await page.mouse.click(5, 5);
    expect(await page.evaluate(() => document.activeElement?.getAttribute('role'))).toBe('dialog');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Shift+Tab');
    expect(await page.$('[role=dialog]')).not.toBeNull();
    expect(await page.evaluate(() => document.querySelector('[role=dialog]')!.contains(document.activeElement))).toBe(true);
    const outside = await page.evaluate(() => (window as unknown as { outsideKeys: string[] }).outsideKeys);
    expect(outside.filter((k) => k === 'Escape' || k === 'Tab')).toEqual([]);
  });
});

describe('toasts', () => {
  it('shows a toast 112 px above the bottom and replaces it when its action runs', async () => {
    const { page } = await openKit();
    await page.click('#toast');
    const toast = page.locator('.toast', { hasText: 'ذخیره شد' });
    await toast.waitFor();
    const box = (await page.locator('.toast-host').boundingBox())!;
    expect(Math.round(800 - (box.y + box.height))).toBe(112);
    await page.click('.toast-action');
    await page.locator('.toast', { hasText: 'برگشت' }).waitFor();
    expect(await page.locator('.toast', { hasText: 'ذخیره شد' }).count()).toBe(0);
  });
});

describe('hardening', () => {
  const record = (page: Page) =>
    page.evaluate(() => {
      const w = window as unknown as { prevented: Record<string, boolean> };
      w.prevented = {};
      for (const type of ['keydown', 'contextmenu', 'wheel', 'dragover', 'drop']) {
        window.addEventListener(type, (e) => {
          const key = type === 'keydown' ? `key:${(e as KeyboardEvent).key}` : type;
          w.prevented[key] = e.defaultPrevented;
        });
      }
    });
  const prevented = (page: Page) => page.evaluate(() => (window as unknown as { prevented: Record<string, boolean> }).prevented);

  it('cancels the browser’s keys but lets them reach the page', async () => {
    const { page } = await openKit();
    await record(page);
    for (const k of ['F5', 'F12', 'Control+Shift+I', 'Control+=', 'Control+0', 'Alt+ArrowLeft', 'Control+r']) await page.keyboard.press(k);
    await page.keyboard.press('Control+c');
    expect(await prevented(page)).toMatchObject({ 'key:F5': true, 'key:F12': true, 'key:I': true, 'key:=': true, 'key:0': true, 'key:ArrowLeft': true, 'key:r': true, 'key:c': false });
  });

  it('shows the native menu only in text fields and never zooms', async () => {
    const { page } = await openKit();
    await record(page);
    await page.click('#search', { button: 'right' });
    expect((await prevented(page)).contextmenu).toBe(false);
    await page.click('#text', { button: 'right' });
    expect((await prevented(page)).contextmenu).toBe(true);
    await page.mouse.move(200, 200);
    await page.keyboard.down('Control');
    await page.mouse.wheel(0, -100);
    await page.keyboard.up('Control');
    await page.waitForFunction(() => 'wheel' in (window as unknown as { prevented: object }).prevented);
    expect((await prevented(page)).wheel).toBe(true);
  });

  it('refuses dropped files everywhere and takes dragged text in a field', async () => {
    const { page } = await openKit();
    const drag = (selector: string, files: boolean) =>
      page.evaluate(
        ([sel, withFiles]) => {
          const dt = new DataTransfer();
          if (withFiles) dt.items.add(new File(['x'], 'song.mp3'));
          else dt.setData('text/plain', 'hello');
          const over = new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: dt });
          document.querySelector(sel as string)!.dispatchEvent(over);
          const drop = new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt });
          document.querySelector(sel as string)!.dispatchEvent(drop);
          return { over: over.defaultPrevented, drop: drop.defaultPrevented, effect: dt.dropEffect };
        },
        [selector, files] as const,
      );
    expect(await drag('#text', true)).toEqual({ over: true, drop: true, effect: 'none' });
    expect(await drag('#search', true)).toEqual({ over: true, drop: true, effect: 'none' });
    expect((await drag('#search', false)).over).toBe(false);
    expect((await drag('#text', false)).over).toBe(true);
  });
});

describe('theme scope and icons', () => {
  it('keeps a dark-scoped subtree dark in the light theme', async () => {
    const { page } = await openKit();
    const colours = await page.evaluate(() => ({
      page: getComputedStyle(document.documentElement).getPropertyValue('--surface-primary').trim(),
      dark: getComputedStyle(document.getElementById('dark')!).getPropertyValue('--surface-primary').trim(),
    }));
    expect(colours).toEqual({ page: '#FFFFFF', dark: '#121212' });
  });

  it('draws glyph icons from the icon font', async () => {
    const { page } = await openKit();
    await page.evaluate(() => document.fonts.ready);
    const loaded = await page.evaluate(() => document.fonts.check('48px icomoon', '\uE90C'));
    expect(loaded).toBe(true);
    const width = await page.evaluate(() => document.querySelector('.probe-heart')!.getBoundingClientRect().width);
    expect(width).toBe(48);
  });
});

describe('scroll fade', () => {
  it.each([false, true])('follows the scroll position (reduced motion %s)', async (reducedMotion) => {
    const { page } = await h.open({ page: 'kit.html', reducedMotion });
    await page.waitForSelector('#open');
    const edges = await page.evaluate(async () => {
      const pane = document.createElement('div');
      pane.className = 'scroll-fade';
      pane.style.height = '200px';
      pane.style.overflowY = 'auto';
      const content = document.createElement('div');
      content.style.height = '2000px';
      pane.appendChild(content);
      document.body.appendChild(pane);
      const at = async (top: number) => {
        pane.scrollTop = top;
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const s = getComputedStyle(pane);
        return [s.getPropertyValue('--fade-start'), s.getPropertyValue('--fade-end')];
      };
      return { top: await at(0), middle: await at(900), bottom: await at(1800) };
    });
    expect(edges).toEqual({ top: ['0px', '28px'], middle: ['28px', '28px'], bottom: ['28px', '0px'] });
  });
});
