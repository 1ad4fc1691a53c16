// Playwright's Node client as the peer of lumivet_bench.cpp. Each line of input is a JSON list of
// an action's name, a count and an argument; the action is done that often, then a line is printed.
const [driver, port] = process.argv.slice(2);
const {chromium} = require(`${driver}/node_modules/playwright-core`);

async function main() {
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
  const [context] = browser.contexts();
  const [page] = context.pages();
  const devtools = await context.newCDPSession(page);

  const actions = {
    click: selector => page.locator(selector).first().click(),
    fill: selector => page.locator(selector).fill('text'),
    tree: () => devtools.send('Accessibility.getFullAXTree'),
    async navigate(url) {
      await page.goto(url, {waitUntil: 'domcontentloaded'});
      await actions.tree();
      await page.title();
    },
  };
  for await (const line of require('readline').createInterface({input: process.stdin})) {
    const [action, count, argument] = JSON.parse(line);
    for (let i = 0; i < count; i++) await actions[action](argument);
    console.log('done');
  }
  await browser.close();
}

main();
