// The README's picture of the page: the sample opened, in headless
// chromium, into web/screenshot.png.
//   node web/screenshot.mjs      (after make web)
import { join } from 'node:path';
import { openBrowser, openFiles, openPage, sample, serveSite, sourceDir } from './tests/support.mjs';

const server = await serveSite();
const { browser, context } = await openBrowser('en-US');
try {
  const { page } = await openPage(context, server.url);
  await page.setViewportSize({ width: 1200, height: 900 });
  await openFiles(page, [sample]);
  await page.waitForSelector('article.read table');
  const card = page.locator('article.card');
  const box = await card.boundingBox();
  await page.screenshot({
    path: join(sourceDir, 'web', 'screenshot.png'),
    fullPage: true,
    clip: { x: 0, y: 0, width: 1200, height: Math.ceil(box.y + box.height + 16) },
  });
} finally {
  await browser.close();
  await server.stop();
}
