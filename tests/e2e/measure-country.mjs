// Measures the largest country page of a generated vault in the real window:
// the time from the click on a link to the page (and from a click on the
// country in the dashboard's map) until its first note cards are painted,
// and the frame times while the note list scrolls.
// First after start-up: STARTS fresh starts of the program, each opening the
// vault and, from the dashboard, the country page by a link click, to its
// first cards painted; beside it the same again (back to the dashboard, the
// link again) RUNS times in that start, and their ratio. The starts share
// the measure's home, as a user's starts share theirs: the first meets empty
// caches (Mesa's shader cache among them), the others what the starts
// before them left.
//   xvfb-run -a node measure-country.mjs VAULT SLUG [RUNS] [STARTS]
// (VD_BUILD_DIR names the build; run from tests/e2e with the environment of
// run.sh). A benchmark, not a test: it prints figures and fails on nothing.
// The vault of the speed goal comes from the generator, which names its
// largest country:
//   build/verdalis-vaultgen --out /tmp/big --notes 10000 --topics 40 --topic-notes 2000
import { ORIGIN, eachFreshStart, go, median, openVaultViaRecent, printFirstAfterStart, scrollFrames, session, startDriver, waitForWizard } from './lib.mjs';

const [vaultDir, slug, runsText = '5', startsText = '4'] = process.argv.slice(2);
if (!vaultDir || !slug) {
  console.error('usage: node measure-country.mjs VAULT SLUG [RUNS] [STARTS]');
  process.exit(2);
}
const runs = Number(runsText);
const STARTS = Number(startsText);

// From `start` (run in the page, given t0's clock) to the first note cards
// painted, with the moment the notes' reply arrived beside it.
const timed = (browser, how, target) =>
  browser.executeAsync(
    (how, target, done) => {
      // When the notes' reply arrives: the rest is the page's own work.
      let replied = null;
      const handler = window.verdalisBridge;
      window.measuredBridge = handler;
      const send = handler.postMessage.bind(handler);
      handler.postMessage = (message) =>
        send(message).then((reply) => {
          if (JSON.parse(message).cmd === 'get_country_notes_with_topics') replied ??= performance.now() - t0;
          return reply;
        });
      let t0;
      if (how === 'link') {
        const link = document.createElement('a');
        link.href = `/country/${target}`;
        document.body.append(link);
        t0 = performance.now();
        link.click();
      } else {
        const shape = document.getElementById(target.toUpperCase());
        t0 = performance.now();
        shape.dispatchEvent(new MouseEvent('click', { bubbles: true }));
      }
      const wait = () => {
        const cards = document.querySelectorAll('article.note-card');
        if (cards.length > 0) {
          const inserted = performance.now() - t0;
          // The frame that shows them.
          requestAnimationFrame(() =>
            setTimeout(() =>
              done({
                replied,
                inserted,
                ms: performance.now() - t0,
                cards: document.querySelectorAll('article.note-card').length,
                rendered: document.querySelectorAll('article.note-card .markdown-content').length,
              }),
            ),
          );
        } else {
          setTimeout(wait, 2);
        }
      };
      wait();
    },
    how,
    target,
  );

// The dashboard as a person sees it before choosing a country: drawn, and
// looked at for a moment.
async function onDashboard(browser) {
  await browser.$(`path#${slug.toUpperCase()}`).waitForExist({ timeout: 15000 });
  await browser.$('.map-legend').waitForExist({ timeout: 15000 });
  await browser.pause(1000);
}

const driver = await startDriver();
// First after start-up: each start a new program, the page from the
// dashboard by a link, then the same again warm.
const starts = await eachFreshStart(driver, STARTS, vaultDir, async (browser) => {
  await onDashboard(browser);
  const first = await timed(browser, 'link', slug);
  const warm = [];
  for (let run = 0; run < runs; run++) {
    await go(browser, '/');
    await onDashboard(browser);
    warm.push(await timed(browser, 'link', slug));
  }
  return { first, warm };
});

const browser = await session(driver);
try {
  await waitForWizard(browser);
  await openVaultViaRecent(browser, vaultDir);


  const firstCards = [];
  for (let i = 0; i < runs; i++) {
    // Away from the country, then back to it through a link the router takes.
    await browser.url(`${ORIGIN}/country/zz`);
    await browser.$('p=Country not found').waitForExist({ timeout: 15000 });
    firstCards.push(await timed(browser, 'link', slug));
  }
  // As a user comes to it: a click on the country in the dashboard's map.
  const fromMap = [];
  for (let i = 0; i < runs; i++) {
    // Loading an address anew (as above) resets the page's stores: the vault
    // is opened again through the recent list to show the dashboard.
    await openVaultViaRecent(browser, vaultDir);
    await browser.$(`path#${slug.toUpperCase()}`).waitForExist({ timeout: 15000 });
    await browser.$('.map-legend').waitForExist({ timeout: 15000 });
    await browser.pause(1000);
    fromMap.push(await timed(browser, 'map', slug));
  }
  // The floor that the page cannot go below: the notes' reply crossing the
  // bridge and being parsed.
  const floors = [];
  for (let i = 0; i < runs; i++) {
    floors.push(
      await browser.executeAsync((target, done) => {
        const t0 = performance.now();
        window.verdalisBridge
          .postMessage(JSON.stringify({ cmd: 'get_country_notes_with_topics', args: { slug: target } }))
          .then((reply) => {
            const t1 = performance.now();
            JSON.parse(new TextDecoder().decode(reply));
            done({ bridge: t1 - t0, parse: performance.now() - t1, bytes: reply.length });
          });
      }, slug),
    );
  }
  console.log(
    `notes reply: ${floors[0].bytes} bytes; bridge median ${median(floors.map((f) => f.bridge)).toFixed(0)} ms, parse median ${median(floors.map((f) => f.parse)).toFixed(0)} ms`,
  );
  console.log('notes reply arrived (ms):', firstCards.map((r) => r.replied.toFixed(0)).join(' '), '| median', median(firstCards.map((r) => r.replied)).toFixed(0));
  console.log('first cards in the page (ms):', firstCards.map((r) => r.inserted.toFixed(0)).join(' '), '| median', median(firstCards.map((r) => r.inserted)).toFixed(0));
  console.log('first cards painted (ms):', firstCards.map((r) => r.ms.toFixed(0)).join(' '), '| median', median(firstCards.map((r) => r.ms)).toFixed(0));
  console.log('cards in the list:', firstCards[0].cards, '| bodies rendered at first paint:', firstCards[0].rendered);
  console.log('from the map, notes reply arrived (ms):', fromMap.map((r) => r.replied.toFixed(0)).join(' '), '| median', median(fromMap.map((r) => r.replied)).toFixed(0));
  console.log('from the map, first cards painted (ms):', fromMap.map((r) => r.ms.toFixed(0)).join(' '), '| median', median(fromMap.map((r) => r.ms)).toFixed(0));

  // Scroll at a steady pace and record every frame's time: down through new
  // cards (which render as they come), then back up over cards already
  // rendered (painting only), then a still page for the window's own pace.
  await browser.pause(1500);
  const pass = async (dy, ms) => ({
    ...(await scrollFrames(browser, dy, ms)),
    ...(await browser.execute(() => ({
      cards: document.querySelectorAll('article.note-card').length,
      rendered: document.querySelectorAll('article.note-card .markdown-content').length,
    }))),
  });
  const report = (name, r) => {
    const g = [...r.gaps].sort((a, b) => a - b);
    const p = (q) => g[Math.min(g.length - 1, Math.floor(q * g.length))].toFixed(1);
    console.log(
      `${name}: ${g.length} frames, frame time median ${p(0.5)} ms, p95 ${p(0.95)} ms, max ${p(1)} ms, over 50 ms: ${g.filter((x) => x > 50).length};`,
      `at y ${r.y}, ${r.cards} cards built, ${r.rendered} bodies rendered`,
    );
  };
  report('scrolling down 60 px a frame', await pass(60, 5000));
  report('scrolling back up', await pass(-60, 3000));
  report('still page', await pass(0, 2000));
} finally {
  await browser.deleteSession().catch(() => {});
  await driver.stop();
}

console.log(`first after start-up: the page from the dashboard by a link, first cards painted, ${STARTS} fresh starts, ${runs} warm each:`);
printFirstAfterStart(starts, 'notes reply arrived');
