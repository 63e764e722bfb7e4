// Measures a save from the edit window on the largest country page in the
// real window: from the click on "Save Changes" to the note's change sent
// (update_note), to its answer, and to the window closed (the country's
// notes and the map read again after the change), with the commands the save
// sent, in order.
//   xvfb-run -a node measure-save.mjs VAULT SLUG [RUNS]
// (VD_BUILD_DIR names the build; run from tests/e2e with the environment of
// run.sh). A benchmark, not a test: it prints figures and fails on nothing.
// Each run changes the text of one country note of the page; run it on a copy
// of the vault. The vault of the speed goals comes from the generator, which
// names its largest country:
//   build/verdalis-vaultgen --out /tmp/big --notes 10000 --topics 40 --topic-notes 2000
import { ORIGIN, median, openVaultViaRecent, painted, session, settled, startDriver, waitForWizard } from './lib.mjs';

const [vaultDir, slug, runsText = '9'] = process.argv.slice(2);
if (!vaultDir || !slug) {
  console.error('usage: node measure-save.mjs VAULT SLUG [RUNS]');
  process.exit(2);
}
const runs = Number(runsText);
const WAIT = 60000;

const driver = await startDriver();
const browser = await session(driver);
try {
  await waitForWizard(browser);
  await openVaultViaRecent(browser, vaultDir);
  await browser.url(`${ORIGIN}/country/${slug}`);
  await browser.$('article.note-card').waitForExist({ timeout: WAIT });
  await painted(browser);
  // Every command the page sends from now on, with when it went and came back.
  await browser.execute(() => {
    const handler = window.verdalisBridge;
    window.measuredBridge = handler;
    const send = handler.postMessage.bind(handler);
    window.measuredSave = { log: [] };
    handler.postMessage = (message) => {
      const entry = { cmd: JSON.parse(message).cmd, sent: performance.now(), replied: null };
      window.measuredSave.log.push(entry);
      return send(message).finally(() => (entry.replied = performance.now()));
    };
  });

  const results = [];
  for (let run = 0; run < runs; run++) {
    // A country note's card (a topic note's opens read-only).
    const cardId = await browser.execute(
      () => [...document.querySelectorAll('article.note-card')].find((c) => !c.classList.contains('border-l-4'))?.dataset.noteId,
    );
    const shown = await browser.$(`article.note-card[data-note-id="${cardId}"]`);
    await shown.$('button.edit-note').click();
    const dialog = await browser.$('[role="dialog"]');
    await dialog.waitForExist({ timeout: WAIT });
    await dialog.$('textarea.note-content').setValue(`Saved in run ${run}.`);
    await settled(browser);
    results.push(
      await browser.executeAsync((done) => {
        const save = [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.trim() === 'Save Changes');
        window.measuredSave.log = [];
        const t0 = performance.now();
        save.click();
        const wait = () => {
          if (document.querySelector('[role="dialog"]')) return setTimeout(wait, 2);
          const closed = performance.now() - t0;
          requestAnimationFrame(() =>
            setTimeout(() => {
              // The reloads after the change end after the window closed: wait for every answer.
              const settle = () => {
                const log = window.measuredSave.log;
                if (log.some((e) => e.replied === null)) return setTimeout(settle, 2);
                done({
                  closed,
                  painted: performance.now() - t0,
                  log: log.map((e) => ({ cmd: e.cmd, sent: e.sent - t0, replied: e.replied - t0 })),
                });
              };
              settle();
            }),
          );
        };
        wait();
      }),
    );
    await painted(browser);
  }

  const write = (r) => r.log.find((e) => e.cmd === 'update_note');
  const figures = (name, pick) => {
    const xs = results.map(pick);
    console.log(`${name} (ms):`, xs.map((x) => x.toFixed(0)).join(' '), '| median', median(xs).toFixed(0));
  };
  console.log('commands of a save:', results[0].log.map((e) => e.cmd).join(', '));
  figures('click to update_note sent', (r) => write(r).sent);
  figures('update_note round trip', (r) => write(r).replied - write(r).sent);
  figures('click to update_note answered', (r) => write(r).replied);
  figures('click to the edit window closed', (r) => r.closed);
  figures('click to the page painted after it', (r) => r.painted);
} finally {
  await browser.deleteSession().catch(() => {});
  await driver.stop();
}
