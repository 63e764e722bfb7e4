// End-to-end tests of the country page, its editors and the Markdown kit in
// the real window, on fixture vaults made through the headless driver.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  ORIGIN,
  PNG_BYTES,
  WAIT,
  afterPageTimers,
  backEndCaughtUp,
  chooseFile,
  dismissAlert,
  go,
  holds,
  makeVault,
  onVault,
  openedUrls,
  openVaultViaRecent,
  painted,
  pasteImage,
  route,
  screenshots,
  session,
  settled,
  startDriver,
  todayUtc,
  waitForWizard,
  writeTempFile,
} from './lib.mjs';

// Shows `/country/<slug>` in a fresh document: the back end keeps the vault
// open, and the page loads the country itself.
async function showCountry(browser, slug) {
  await browser.url(`${ORIGIN}/country/${slug}`);
  await browser.waitUntil(
    async () => (await browser.$('.country-name').isExisting()) || (await browser.$('p=Country not found').isExisting()),
    { timeout: WAIT, timeoutMsg: `/country/${slug} did not load` },
  );
  await painted(browser);
}

const cardTitles = async (browser) => browser.$$('article.note-card h3').map((h) => h.getText());
const headingText = async (browser) => (await browser.$('h2.notes-heading')).getText();
const card = (browser, title) => browser.$(`article.note-card*=${title}`);
// The text of the note's file `<id>.md` in `folder` of the vault; null when
// there is no such file.
function noteFile(dir, folder, id) {
  const file = path.join(dir, folder, `${id}.md`);
  return fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : null;
}

// The edit window, once it has faded in.
async function editWindow(browser) {
  const dialog = await browser.$('[role="dialog"]');
  await dialog.waitForExist({ timeout: WAIT });
  await browser.waitUntil(async () => (await dialog.$('h2').getText()) !== '', { timeout: WAIT });
  await settled(browser);
  return dialog;
}

// Rigs the page's bridge: `command` fails with `text` as a command does (a
// plain string); or, with `reloadFails`, it goes through and the next reload
// of the country's notes fails, as if the disk went away between the two.
async function rigBridge(browser, command, { reloadFails = false, text = 'Disk full' } = {}) {
  await browser.execute(
    (command, reloadFails, text) => {
      const handler = window.verdalisBridge;
      // Held, so that the page keeps meeting this very wrapper object.
      window.e2eBridge = handler;
      const send = handler.postMessage.bind(handler);
      let changed = false;
      handler.postMessage = (message) => {
        const { cmd } = JSON.parse(message);
        if (cmd === command && !reloadFails) return Promise.reject(text);
        if (cmd === command) changed = true;
        else if (changed && cmd === 'get_country_notes_with_topics') {
          changed = false;
          return Promise.reject(new Error('the disk went away'));
        }
        return send(message);
      };
    },
    command,
    reloadFails,
    text,
  );
}

describe('the country page', () => {
  let driver;
  let browser;
  let vault;
  let hostileTopic;
  let imageTopic;
  let topicImage;

  before(async () => {
    vault = await makeVault('country', {
      notes: [
        { country: 'de', title: 'Elections', content: 'The **vote** is in.', tags: ['politics'] },
        { country: 'de', title: 'Football', content: 'A match.', tags: ['sports', 'C:\\x', 'say "hi"'] },
        ...Array.from({ length: 45 }, (_, i) => ({ country: 'jp', title: `Batch ${String(i).padStart(2, '0')}`, content: `Note ${i}.\n\n${'Line.\n'.repeat(12)}` })),
        {
          country: 'it',
          title: 'Hostile',
          content: [
            '<script>window.xpwned = 1</script>',
            '<img src=x onerror="window.xpwned = 2">',
            '[click me](javascript:window.xpwned=3)',
            '[sneaky](&#x6a;avascript:window.xpwned=4)',
            '[data](data:text/html,<b>x</b>)',
            '[site](http://example.com/page)',
          ].join('\n\n'),
        },
      ],
      topics: [
        { title: 'Cold War', color: '#10B981', countries: ['de', 'it', 'pl'] },
        { title: 'Bad colour', color: 'red;background:url(x)', countries: ['it'] },
        { title: 'Only here', countries: ['it'] },
      ],
    });
    hostileTopic = vault.topics[1];
    imageTopic = vault.topics[0];
    // An image in the topic's own folder, shown by a topic note on France's page.
    const [stored] = await onVault(vault.path, [
      { cmd: 'save_topic_image', args: { topicId: imageTopic.id, imageData: PNG_BYTES.toString('base64'), filename: 'topic-map.png' } },
    ]);
    assert.ok('ok' in stored, JSON.stringify(stored));
    topicImage = stored.ok;
    const replies = await onVault(vault.path, [
      {
        cmd: 'add_topic_note',
        args: { topicId: imageTopic.id, title: 'Wall falls', content: `Berlin.\n\n![The wall](${topicImage})`, tags: ['history'], countryTargets: ['it'] },
      },
      { cmd: 'add_topic_note', args: { topicId: hostileTopic.id, title: 'Coloured', content: 'x', tags: [], countryTargets: ['it'] } },
    ]);
    assert.ok(replies.every((r) => 'ok' in r), JSON.stringify(replies));

    driver = await startDriver();
    browser = await session(driver);
    // Let the first document finish loading before the harness reloads it.
    await waitForWizard(browser);
    await openVaultViaRecent(browser, vault.path);
  });

  after(async () => {
    await browser?.deleteSession().catch(() => {});
    await driver?.stop();
  });

  test('shows the header, the notes newest first and the tags as written', async () => {
    await showCountry(browser, 'de');
    assert.equal(await browser.$('.country-name').getText(), 'Germany');
    assert.match(await browser.$('h1').getText(), /Germany\s+DE/);
    assert.match(await browser.$('.header-count').parentElement().getText(), /^2 notes$/);
    assert.equal(await headingText(browser), 'Notes (2)');
    // Quoted tags are read once: the pills show what the user typed.
    const pills = await browser.$$('button.tag-pill').map((p) => p.getText());
    assert.deepEqual(pills, ['C:\\x', 'politics', 'say "hi"', 'sports']);
    await browser.$('button.related-country=→ Italy').waitForExist({ timeout: WAIT });
    await screenshots(browser, 'country-page');
  });

  test('one tag pill filters to the notes holding it; "Clear all" brings every note back', async () => {
    await browser.$('button.tag-pill=politics').click();
    await browser.waitUntil(async () => (await headingText(browser)) === 'Notes (1 of 2)', { timeout: WAIT });
    assert.deepEqual(await cardTitles(browser), ['Elections']);
    await browser.$('button=Clear all').click();
    await browser.waitUntil(async () => (await headingText(browser)) === 'Notes (2)', { timeout: WAIT });
    assert.equal(await browser.$('button=Clear all').isExisting(), false);
  });

  test('adding a note with Ctrl+Enter shows its card and writes the file with the split tags', async () => {
    await browser.$('button.add-note-toggle').click();
    const form = await browser.$('form.add-note-form');
    await form.waitForExist({ timeout: WAIT });
    const submit = await form.$('button[type="submit"]');
    assert.equal(await submit.isEnabled(), false);
    await form.$('input.note-title').setValue('Coalition talks');
    const content = await form.$('textarea.note-content');
    await content.setValue('Parties **meet** today.');
    await form.$('input.note-tags').setValue(' a, ,b ,');
    await screenshots(browser, 'country-add-form');
    await content.click();
    await browser.keys(['Control', 'Enter']);
    await browser.waitUntil(async () => (await cardTitles(browser)).includes('Coalition talks'), { timeout: WAIT });
    // The panel closes after the note is added.
    await browser.waitUntil(async () => !(await browser.$('form.add-note-form').isExisting()), { timeout: WAIT });
    const added = await card(browser, 'Coalition talks');
    const id = await added.getAttribute('data-note-id');
    const file = noteFile(vault.path, 'notes/de', id);
    assert.ok(file, 'the note file was written');
    assert.match(file, /^title: Coalition talks$/m);
    assert.match(file, /^tags: \["a", "b"\]$/m);
    assert.match(file, /Parties \*\*meet\*\* today\.$/);
    assert.match(file, new RegExp(`^date: ${todayUtc()}$`, 'm'));
    // The card shows the stored date and the rendered body.
    assert.equal(await added.$('.note-date').getText(), todayUtc());
    assert.equal(await added.$('.markdown-content strong').getText(), 'meet');
    assert.equal(await headingText(browser), 'Notes (3)');
  });

  test('Ctrl+Enter with an empty title adds nothing', async () => {
    await browser.$('button.add-note-toggle').click();
    const form = await browser.$('form.add-note-form');
    await form.waitForExist({ timeout: WAIT });
    const content = await form.$('textarea.note-content');
    await content.setValue('No title yet');
    await content.click();
    const files = () => fs.readdirSync(path.join(vault.path, 'notes', 'de')).filter((f) => f.endsWith('.md')).length;
    const before = files();
    await browser.keys(['Control', 'Enter']);
    // A note that the key added would be on disk by this answer.
    await backEndCaughtUp(browser);
    assert.equal(files(), before);
    assert.equal(await headingText(browser), 'Notes (3)');
    assert.equal(await content.getValue(), 'No title yet');
  });

  test('the edit window shows the tags as typed; saving rewrites the note and keeps the add form\'s draft', async () => {
    // A draft stands in the add form (from the test before).
    const draft = await browser.$('form.add-note-form textarea.note-content');
    assert.equal(await draft.getValue(), 'No title yet');

    await (await card(browser, 'Football')).$('button.edit-note').click();
    const dialog = await editWindow(browser);
    assert.equal(await dialog.$('h2').getText(), 'Edit Note');
    const tags = await dialog.$('input.note-tags');
    assert.equal(await tags.getValue(), 'sports, C:\\x, say "hi"');
    const title = await dialog.$('input.note-title');
    await title.setValue('Football final');
    await screenshots(browser, 'country-edit-window');
    await dialog.$('button=Save Changes').click();
    await browser.waitUntil(async () => !(await browser.$('[role="dialog"]').isExisting()), { timeout: WAIT });
    await browser.waitUntil(async () => (await cardTitles(browser)).includes('Football final'), { timeout: WAIT });

    const id = await (await card(browser, 'Football final')).getAttribute('data-note-id');
    const file = noteFile(vault.path, 'notes/de', id);
    assert.match(file, /^title: Football final$/m);
    // Saved again exactly as they were typed: no quote piles up.
    assert.match(file, /^tags: \["sports", "C:\\\\x", "say \\"hi\\""\]$/m);
    // The reload of the same country kept the page and the draft.
    const after = await browser.$('form.add-note-form textarea.note-content');
    assert.equal(await after.getValue(), 'No title yet');
  });

  test('unsaved edits close on Escape or a backdrop click only after the user agrees; a drag out of the panel is no click', async () => {
    await (await card(browser, 'Elections')).$('button.edit-note').click();
    let dialog = await editWindow(browser);
    // Untouched: Escape closes at once.
    await browser.keys('Escape');
    await browser.waitUntil(async () => !(await browser.$('[role="dialog"]').isExisting()), { timeout: WAIT });

    await (await card(browser, 'Elections')).$('button.edit-note').click();
    dialog = await editWindow(browser);
    const content = await dialog.$('textarea.note-content');
    await content.setValue('Changed text');

    // A selection dragged from the text area out onto the backdrop.
    const box = await content.getLocation();
    await browser.performActions([
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', duration: 0, x: Math.round(box.x + 20), y: Math.round(box.y + 10) },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerMove', duration: 100, x: 5, y: 5 },
          { type: 'pointerUp', button: 0 },
        ],
      },
    ]);
    await browser.releaseActions();
    // A click would close or ask from a timer of its own (0 ms).
    await afterPageTimers(browser, 100);
    assert.equal(await browser.getAlertText().catch(() => null), null, 'a drag asks nothing');
    assert.equal(await browser.$('[role="dialog"]').isExisting(), true, 'a drag is not a click');

    // Escape asks; "Cancel" keeps the window and the text.
    await browser.keys('Escape');
    await dismissAlert(browser, false);
    assert.equal(await browser.$('[role="dialog"]').isExisting(), true);
    assert.equal(await dialog.$('textarea.note-content').getValue(), 'Changed text');

    // A click on the backdrop asks too; agreeing closes without saving.
    await browser.performActions([
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', duration: 0, x: 5, y: 5 },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerUp', button: 0 },
        ],
      },
    ]);
    await browser.releaseActions();
    await dismissAlert(browser, true);
    await browser.waitUntil(async () => !(await browser.$('[role="dialog"]').isExisting()), { timeout: WAIT });
    const id = await (await card(browser, 'Elections')).getAttribute('data-note-id');
    assert.match(noteFile(vault.path, 'notes/de', id), /The \*\*vote\*\* is in\.$/);
  });

  test('deleting asks first; "Yes, delete" removes the card and the file', async () => {
    const target = await card(browser, 'Elections');
    const id = await target.getAttribute('data-note-id');
    await target.$('button.edit-note').click();
    const dialog = await editWindow(browser);
    await dialog.$('button=Delete Note').click();
    assert.equal(await dialog.$('span=Are you sure?').isExisting(), true);
    await dialog.$('button=Cancel').click();
    assert.equal(await dialog.$('button=Delete Note').isExisting(), true);
    await dialog.$('button=Delete Note').click();
    await dialog.$('button=Yes, delete').click();
    await browser.waitUntil(async () => !(await browser.$('[role="dialog"]').isExisting()), { timeout: WAIT });
    await browser.waitUntil(async () => !(await cardTitles(browser)).includes('Elections'), { timeout: WAIT });
    assert.deepEqual((await cardTitles(browser)).sort(), ['Coalition talks', 'Football final']);
    assert.equal(noteFile(vault.path, 'notes/de', id), null);
    assert.equal(await headingText(browser), 'Notes (2)');
  });

  test('topics: chips, the side column, topic-note cards with their colour checked and images from the topic', async () => {
    await showCountry(browser, 'it');
    await browser.waitUntil(async () => (await browser.$$('a.topic-chip').length) === 3, { timeout: WAIT });
    const chips = await browser.$$('a.topic-chip').map((c) => c.getText());
    assert.deepEqual(chips.sort(), ['Bad colour', 'Cold War', 'Only here']);
    // Only topics with other countries reach the side column.
    const side = await browser.$('.also-seen');
    await side.waitForExist({ timeout: WAIT });
    // Names come with the country table, which loads last.
    await browser.waitUntil(async () => (await side.$$('button.related-country').map((b) => b.getText())).join('|') === '→ Germany|→ Poland', {
      timeout: WAIT,
      timeoutMsg: 'the side column does not list Germany and Poland by name',
    });

    const wall = await card(browser, 'Wall falls');
    assert.equal(await wall.$('span*=📚 from').getText(), '📚 from Cold War');
    assert.equal(await wall.$('button.promote-note').isExisting(), false);
    assert.equal(await wall.getCSSProperty('border-left-color').then((c) => c.parsed.hex), '#10b981');
    const img = await wall.$('.markdown-content img');
    await img.waitForExist({ timeout: WAIT });
    await wall.scrollIntoView();
    await screenshots(browser, 'country-topic-notes');
    assert.match(await img.getAttribute('src'), /^data:image\/png;base64,/);
    assert.equal(await wall.$('.markdown-content').getText().then((t) => t.includes('Image not found')), false);

    // A colour that is no #rrggbb is drawn in the default blue, and never
    // reaches a style attribute as written.
    const coloured = await card(browser, 'Coloured');
    assert.equal(await coloured.getCSSProperty('border-left-color').then((c) => c.parsed.hex), '#3b82f6');
    assert.doesNotMatch((await coloured.getAttribute('style')) ?? '', /url|red/);
    const badChip = await browser.$('a.topic-chip=Bad colour');
    assert.equal(await badChip.getCSSProperty('border-left-color').then((c) => c.parsed.hex), '#3b82f6');

    // A topic note opens read-only, with "Close" and without "Save Changes".
    await wall.$('button.edit-note').click();
    const dialog = await editWindow(browser);
    assert.equal(await dialog.$('h2').getText(), 'View Topic Note');
    assert.equal(await dialog.$('p=From topic: Cold War').isExisting(), true);
    assert.equal(await dialog.$('input.note-title').isEnabled(), false);
    assert.equal(await dialog.$('button=Save Changes').isExisting(), false);
    await dialog.$('button=Close').click();
    await browser.waitUntil(async () => !(await browser.$('[role="dialog"]').isExisting()), { timeout: WAIT });
  });

  test('a hostile note renders as text: no script, no handler, no javascript: or data: link', async () => {
    const hostile = await card(browser, 'Hostile');
    const body = await hostile.$('.markdown-content');
    await body.waitForExist({ timeout: WAIT });
    const found = await browser.execute((el) => ({
      scripts: el.querySelectorAll('script').length,
      imgs: el.querySelectorAll('img').length,
      handlers: [...el.querySelectorAll('*')].filter((n) => [...n.attributes].some((a) => a.name.startsWith('on'))).length,
      // Every link that is left goes to the web or stays inside the app.
      links: [...el.querySelectorAll('a')].map((a) => `${a.protocol} ${a.textContent}`),
      pwned: window.xpwned ?? null,
    }), body);
    assert.deepEqual(found, { scripts: 0, imgs: 0, handlers: 0, links: ['verdalis: sneaky', 'http: site'], pwned: null });
    const text = await body.getText();
    assert.match(text, /<script>window\.xpwned = 1<\/script>/);
    assert.match(text, /<img src=x onerror="window.xpwned = 2">/);
    assert.match(text, /click me/);
  });

  test('an http link click leaves the window where it was', async () => {
    const before = await browser.getUrl();
    const link = await (await card(browser, 'Hostile')).$('a=site');
    await link.click();
    await browser.waitUntil(() => openedUrls().length > 0, { timeout: WAIT, timeoutMsg: 'the link was not handed to the shell' });
    await holds(async () => (await browser.getUrl()) === before, 'the window left the page');
    assert.equal(await browser.getUrl(), before);
    assert.equal(await browser.getWindowHandles().then((h) => h.length), 1);
    assert.deepEqual(openedUrls(), ['http://example.com/page']);
  });

  test('a link in the side column moves to that country and keeps the page state', async () => {
    await browser.$('button.tag-pill=history').click();
    await browser.waitUntil(async () => (await headingText(browser)).startsWith('Notes (1 of'), { timeout: WAIT });
    await browser.$('button.related-country=→ Germany').click();
    await browser.waitUntil(async () => (await route(browser)) === '/country/de', { timeout: WAIT });
    await browser.waitUntil(async () => (await browser.$('.country-name').getText().catch(() => '')) === 'Germany', { timeout: WAIT });
    // The tag chosen on Italy stays chosen: no note of Germany has it.
    assert.equal(await headingText(browser), 'Notes (0 of 2)');
    assert.equal(await browser.$('p=No notes match the current filters.').isExisting(), true);
    await browser.$('button=Clear filters').click();
    assert.equal(await headingText(browser), 'Notes (2)');
  });

  test('an image chosen in the uploader shows in the rendered note and lies in the country\'s assets', async () => {
    await showCountry(browser, 'es');
    assert.equal(await browser.$('p=No notes yet for Spain. Add your first note above!').isExisting(), true);
    assert.equal(await headingText(browser), 'Notes (0)');
    assert.equal(await browser.$('button.tag-pill').isExisting(), false);
    await browser.$('button.add-note-toggle').click();
    const form = await browser.$('form.add-note-form');
    await form.waitForExist({ timeout: WAIT });
    await form.$('input.note-title').setValue('Pictured');
    await form.$('textarea.note-content').setValue('Above the picture.');
    // A file that is no image is refused and the input let go of, so that
    // choosing a file again fires a change event even for the same file.
    const fileInput = 'form.add-note-form input[type="file"]';
    await chooseFile(browser, fileInput, writeTempFile('notes.txt', Buffer.from('plain text')));
    await form.$('p=Please select an image file').waitForExist({ timeout: WAIT });
    assert.equal(await browser.$(fileInput).getValue(), '');
    await chooseFile(browser, fileInput, writeTempFile('Photo.PNG', PNG_BYTES));
    const content = await form.$('textarea.note-content');
    await browser.waitUntil(async () => /!\[Image\]\(assets\/\d+\.PNG\)/.test(await content.getValue()), {
      timeout: WAIT,
      timeoutMsg: 'the image Markdown was not inserted',
    });
    const name = /assets\/(\d+\.PNG)/.exec(await content.getValue())[1];
    const stored = path.join(vault.path, 'notes', 'es', 'assets', name);
    assert.deepEqual(fs.readFileSync(stored), PNG_BYTES);
    await form.$('button[type="submit"]').click();
    const pictured = await card(browser, 'Pictured');
    await pictured.waitForExist({ timeout: WAIT });
    const img = await pictured.$('.markdown-content img');
    await img.waitForExist({ timeout: WAIT });
    assert.equal(await img.getAttribute('src'), `data:image/png;base64,${PNG_BYTES.toString('base64')}`);
    // The picture itself is drawn: 4 pixels wide, as stored.
    await browser.waitUntil(async () => (await browser.execute((el) => el.complete && el.naturalWidth, img)) === 4, {
      timeout: WAIT,
      timeoutMsg: 'the stored image was not drawn',
    });
  });

  test('a pasted image goes only to the editor that has the focus, though two uploaders are shown', async () => {
    await browser.$('button.add-note-toggle').click();
    const form = await browser.$('form.add-note-form');
    await form.waitForExist({ timeout: WAIT });
    await form.$('textarea.note-content').setValue('Draft without pictures.');
    await (await card(browser, 'Pictured')).$('button.edit-note').click();
    const dialog = await editWindow(browser);
    const content = await dialog.$('textarea.note-content');
    await content.click();
    const assets = path.join(vault.path, 'notes', 'es', 'assets');
    const before = fs.readdirSync(assets).length;
    await pasteImage();
    await browser.waitUntil(async () => ((await content.getValue()).match(/!\[Image\]\(assets\//g) ?? []).length === 2, {
      timeout: WAIT,
      timeoutMsg: 'the pasted image did not reach the edit window',
    });
    // The other uploader, had it taken the paste too, would store its copy about now.
    const draft = () => form.$('textarea.note-content').getValue();
    await holds(async () => fs.readdirSync(assets).length === before + 1 && (await draft()) === 'Draft without pictures.',
      'the paste reached the other editor too');
    await backEndCaughtUp(browser);
    assert.equal(fs.readdirSync(assets).length, before + 1, 'one image stored');
    assert.equal(await form.$('textarea.note-content').getValue(), 'Draft without pictures.');
    await dialog.$('button=Cancel').click();
    await browser.waitUntil(async () => !(await browser.$('[role="dialog"]').isExisting()), { timeout: WAIT });
  });

  test('a long list is built as the user scrolls: every note can be reached', async () => {
    await showCountry(browser, 'jp');
    assert.equal(await headingText(browser), 'Notes (45)');
    const built = () => browser.$$('article.note-card').length;
    assert.ok((await built()) < 45, 'the first cards come before the whole list');
    await browser.waitUntil(
      async () => {
        await browser.execute(() => window.scrollTo(0, document.documentElement.scrollHeight));
        return (await built()) === 45;
      },
      { timeout: WAIT, interval: 300, timeoutMsg: 'scrolling did not reach every card' },
    );
    const titles = (await cardTitles(browser)).sort();
    assert.deepEqual(titles, Array.from({ length: 45 }, (_, i) => `Batch ${String(i).padStart(2, '0')}`));
  });

  test('a change that was saved but could not be reloaded is shown as saved, never as failed', async () => {
    await showCountry(browser, 'at');
    await rigBridge(browser, 'add_note', { reloadFails: true });
    await browser.$('button.add-note-toggle').click();
    const form = await browser.$('form.add-note-form');
    await form.waitForExist({ timeout: WAIT });
    await form.$('input.note-title').setValue('Saved anyway');
    await form.$('textarea.note-content').setValue('Body.');
    await form.$('button[type="submit"]').click();
    const notice = await browser.$('.saved-notice');
    await notice.waitForExist({ timeout: WAIT });
    assert.match(await notice.getText(), /^Saved, but the view could not be refreshed\./);
    assert.equal(await browser.$('div*=Failed to add note').isExisting(), false);
    // The form is done with: closed, nothing left to submit twice.
    assert.equal(await browser.$('form.add-note-form').isExisting(), false);
    const files = fs.readdirSync(path.join(vault.path, 'notes', 'at')).filter((f) => f.endsWith('.md'));
    assert.equal(files.length, 1);

    await showCountry(browser, 'at');
    assert.deepEqual(await cardTitles(browser), ['Saved anyway']);
  });

  test('an edit that was saved but could not be reloaded closes the window and says so', async () => {
    await rigBridge(browser, 'update_note', { reloadFails: true });
    const target = await card(browser, 'Saved anyway');
    const id = await target.getAttribute('data-note-id');
    await target.$('button.edit-note').click();
    const dialog = await editWindow(browser);
    await dialog.$('input.note-title').setValue('Edited anyway');
    await dialog.$('button=Save Changes').click();
    const notice = await browser.$('.saved-notice');
    await notice.waitForExist({ timeout: WAIT });
    assert.match(await notice.getText(), /^Saved, but the view could not be refreshed\./);
    assert.equal(await browser.$('[role="dialog"]').isExisting(), false);
    assert.match(noteFile(vault.path, 'notes/at', id), /^title: Edited anyway$/m);
  });

  test('a failed command shows the form\'s own text and keeps what was typed', async () => {
    await showCountry(browser, 'at');
    await rigBridge(browser, 'add_note');
    await browser.$('button.add-note-toggle').click();
    const form = await browser.$('form.add-note-form');
    await form.waitForExist({ timeout: WAIT });
    await form.$('input.note-title').setValue('Not saved');
    await form.$('textarea.note-content').setValue('Kept.');
    await form.$('button[type="submit"]').click();
    await form.$('.form-error').waitForExist({ timeout: WAIT });
    assert.equal(await form.$('.form-error').getText(), 'Failed to add note');
    assert.equal(await form.$('input.note-title').getValue(), 'Not saved');
    assert.equal(await form.$('textarea.note-content').getValue(), 'Kept.');

    for (const [command, open, press, text] of [
      ['update_note', null, 'button=Save Changes', 'Failed to update note'],
      ['delete_note', 'button=Delete Note', 'button=Yes, delete', 'Failed to delete note'],
    ]) {
      await showCountry(browser, 'at');
      await rigBridge(browser, command);
      await (await card(browser, 'Edited anyway')).$('button.edit-note').click();
      const dialog = await editWindow(browser);
      if (open) await dialog.$(open).click();
      else await dialog.$('input.note-title').setValue('Never written');
      await dialog.$(press).click();
      await dialog.$('.form-error').waitForExist({ timeout: WAIT });
      assert.equal(await dialog.$('.form-error').getText(), text);
      if (open) {
        // The confirmation stays, ready for another try.
        assert.equal(await dialog.$('button=Yes, delete').isEnabled(), true);
      } else {
        assert.equal(await dialog.$('input.note-title').getValue(), 'Never written');
      }
    }
    const files = fs.readdirSync(path.join(vault.path, 'notes', 'at')).filter((f) => f.endsWith('.md'));
    assert.equal(files.length, 1);
    assert.match(fs.readFileSync(path.join(vault.path, 'notes', 'at', files[0]), 'utf8'), /^title: Edited anyway$/m);
    await showCountry(browser, 'at');
  });

  test('deleting a topic note from the country page removes it once the reload ends', async () => {
    await showCountry(browser, 'it');
    const coloured = await card(browser, 'Coloured');
    await coloured.waitForExist({ timeout: WAIT });
    const id = await coloured.getAttribute('data-note-id');
    await coloured.$('button.edit-note').click();
    const dialog = await editWindow(browser);
    await dialog.$('button=Delete Note').click();
    await dialog.$('button=Yes, delete').click();
    await browser.waitUntil(async () => !(await browser.$('[role="dialog"]').isExisting()), { timeout: WAIT });
    await browser.waitUntil(async () => !(await cardTitles(browser)).includes('Coloured'), { timeout: WAIT });
    assert.equal(noteFile(vault.path, `topics/${hostileTopic.id}`, id), null);
    assert.deepEqual((await cardTitles(browser)).sort(), ['Hostile', 'Wall falls']);
  });

  test('Enter in the title or tags of the note forms saves nothing; Ctrl+Enter in the text and the focused button still do', async () => {
    await showCountry(browser, 'se');
    const stored = async () => (await onVault(vault.path, [{ cmd: 'get_country_notes', args: { slug: 'se' } }]))[0].ok.map((n) => [n.title, n.tags]);
    const focus = async (el) => {
      await el.waitForExist({ timeout: WAIT });
      await browser.execute((e) => e.focus(), el);
      assert.equal(await browser.execute((e) => document.activeElement === e, el), true);
    };
    const forms = [
      {
        name: 'the add form',
        async open() {
          await browser.$('button.add-note-toggle').click();
          const form = await browser.$('form.add-note-form');
          await form.waitForExist({ timeout: WAIT });
          await form.$('input.note-title').setValue('Enter kept');
          await form.$('textarea.note-content').setValue('Body');
          await form.$('input.note-tags').setValue('x');
        },
        fields: ['form.add-note-form input.note-title', 'form.add-note-form input.note-tags'],
        async unchanged() {
          assert.equal(await browser.$('form.add-note-form input.note-title').getValue(), 'Enter kept');
          assert.deepEqual(await stored(), []);
        },
        // The key the form names.
        async submit() {
          await focus(await browser.$('form.add-note-form textarea.note-content'));
          await browser.keys(['Control', 'Enter']);
        },
        async done() {
          await browser.waitUntil(async () => (await cardTitles(browser)).includes('Enter kept'), { timeout: WAIT });
          assert.deepEqual(await stored(), [['Enter kept', ['"x"']]]);
        },
      },
      {
        name: 'the edit window',
        async open() {
          await (await card(browser, 'Enter kept')).$('button.edit-note').click();
          const dialog = await editWindow(browser);
          await dialog.$('input.note-title').setValue('Enter kept, edited');
          await dialog.$('input.note-tags').setValue('y');
        },
        fields: ['[role="dialog"] input.note-title', '[role="dialog"] input.note-tags'],
        async unchanged() {
          assert.equal(await browser.$('[role="dialog"] input.note-title').getValue(), 'Enter kept, edited');
          assert.deepEqual(await stored(), [['Enter kept', ['"x"']]]);
        },
        async submit() {
          await focus(await browser.$('[role="dialog"]').$('button=Save Changes'));
          await browser.keys('Enter');
        },
        async done() {
          await browser.waitUntil(async () => !(await browser.$('[role="dialog"]').isExisting()), { timeout: WAIT });
          assert.deepEqual(await stored(), [['Enter kept, edited', ['"y"']]]);
        },
      },
    ];
    for (const form of forms) {
      await form.open();
      for (const field of form.fields) {
        await focus(await browser.$(field));
        await browser.keys('Enter');
        // Whatever the key sent to the back end is answered before this.
        await backEndCaughtUp(browser);
        await form.unchanged().catch((e) => {
          throw new Error(`${form.name}, Enter in ${field}: ${e.message}`);
        });
      }
      await form.submit();
      await form.done();
    }
  });

  test('a slug that the country table lacks shows "Country not found"', async () => {
    await showCountry(browser, 'zz');
    assert.equal(await browser.$('p=Country not found').isExisting(), true);
    const back = await browser.$('button=← Back to countries');
    assert.equal(await back.isExisting(), true);
    await back.click();
    await browser.waitUntil(async () => (await route(browser)) === '/', { timeout: WAIT });
  });
});

describe('the country page west of UTC', () => {
  let driver;
  let browser;
  const zone = 'Etc/GMT+12';
  const saved = process.env.TZ;

  before(async () => {
    // The program started by the driver inherits this zone.
    process.env.TZ = zone;
    driver = await startDriver();
    browser = await session(driver);
  });

  after(async () => {
    await browser?.deleteSession().catch(() => {});
    await driver?.stop();
    if (saved === undefined) delete process.env.TZ;
    else process.env.TZ = saved;
  });

  test('a note of today reads as today\'s UTC date and stays within "Last 7 days"', async () => {
    const made = await makeVault('west', { notes: [{ country: 'de', title: 'Today', content: 'Now.', tags: [] }] });
    await waitForWizard(browser);
    await openVaultViaRecent(browser, made.path);
    assert.equal(await browser.execute(() => new Date(Date.UTC(2025, 0, 1, 12)).getTimezoneOffset()), 720, 'the page runs at UTC-12');
    await showCountry(browser, 'de');
    const today = made.notes[0].date;
    assert.equal(today, todayUtc());
    assert.equal(await (await card(browser, 'Today')).$('.note-date').getText(), today);
    await browser.$('button=Last 7 days').click();
    assert.equal(await headingText(browser), 'Notes (1)');
    await browser.$('button=Last 30 days').click();
    assert.equal(await headingText(browser), 'Notes (1)');
  });
});

describe('links in a note', () => {
  let driver;
  let browser;

  before(async () => {
    const made = await makeVault('links', {
      notes: [
        {
          country: 'de',
          title: 'Links',
          content: ['[no route](/foo)', '[a folder](docs/a)', '[another host](/.//evil.example/x)', '[all topics](/topics)'].join('\n\n'),
        },
      ],
    });
    driver = await startDriver();
    browser = await session(driver);
    await waitForWizard(browser);
    await openVaultViaRecent(browser, made.path);
  });

  after(async () => {
    await browser?.deleteSession().catch(() => {});
    await driver?.stop();
  });

  test('a link to a path that is no route shows its text only: the window stays on its page with its vault open', async () => {
    await go(browser, '/country/de');
    await browser.waitUntil(async () => (await browser.$('.country-name').getText().catch(() => '')) === 'Germany', {
      timeout: WAIT,
      timeoutMsg: 'the page of Germany did not load',
    });
    const body = await (await card(browser, 'Links')).$('.markdown-content');
    await body.waitForExist({ timeout: WAIT });
    await browser.waitUntil(async () => (await body.getText()).includes('all topics'), { timeout: WAIT, timeoutMsg: 'the note was not rendered' });
    const links = await browser.execute((el) => [...el.querySelectorAll('a')].map((a) => `${a.getAttribute('href')} ${a.textContent}`), body);
    assert.deepEqual(links, ['/topics all topics']);

    // A mark that only this document carries: a new one would not have it.
    await browser.execute(() => (window.e2eSameDocument = true));
    const sameDocument = () => browser.execute(() => window.e2eSameDocument === true);
    for (const text of ['no route', 'a folder', 'another host']) await body.$(`p*=${text}`).click();
    await holds(
      async () => (await route(browser)) === '/country/de' && (await sameDocument()) && (await browser.$('.country-name').isExisting()),
      'a click on the text of a refused link left the page',
    );

    // A link to a route moves by path, in the same document.
    await body.$('a=all topics').click();
    await browser.waitUntil(async () => (await route(browser)) === '/topics', { timeout: WAIT, timeoutMsg: 'the link to /topics was not followed' });
    assert.equal(await sameDocument(), true);
    // The vault is still open: `/` shows the dashboard, not the wizard.
    await go(browser, '/');
    await browser.$('main.dashboard').waitForExist({ timeout: WAIT });
    assert.equal(await sameDocument(), true);
  });
});

// A sync tool leaves a copy of a note under another file name when two
// machines change it; the copy keeps the header id. Changing or deleting the
// note by that id must then touch neither file.
describe('a note beside its conflict copy', () => {
  let driver;
  let browser;
  let vault;
  const CONFLICT = '.sync-conflict-20261216-120000.md';
  // Belgium's copy has a text of its own; the Netherlands' is the original
  // byte for byte, so nothing but the back end stops its promotion.
  const pairs = [
    { slug: 'be', original: 'Original', copy: 'Copy' },
    { slug: 'nl', original: 'Twin', copy: 'Twin' },
  ];
  // Every file of the country's folder with its bytes.
  const folder = (slug) => {
    const dir = path.join(vault.path, 'notes', slug);
    return Object.fromEntries(fs.readdirSync(dir).sort().map((f) => [f, fs.readFileSync(path.join(dir, f), 'utf8')]));
  };
  const untouched = {};

  before(async () => {
    vault = await makeVault('conflict', {
      notes: [
        ...pairs.map((p) => ({ country: p.slug, title: p.original, content: `${p.original} text.`, tags: ['kept'] })),
        // For the changes from elsewhere below.
        { country: 'pt', title: 'Lisbon', content: 'Written on this machine.', tags: ['city'] },
        { country: 'de', title: 'Wall', content: 'Promoted slowly.', tags: ['history'] },
        { country: 'at', title: 'Vienna', content: 'Austria\'s own note.' },
      ],
    });
    pairs.forEach((p, i) => {
      const id = vault.notes[i].id;
      const dir = path.join(vault.path, 'notes', p.slug);
      const text = fs.readFileSync(path.join(dir, `${id}.md`), 'utf8');
      const copy = text.replace(/^title: .*$/m, `title: ${p.copy}`).replace(`${p.original} text.`, `${p.copy} text.`);
      fs.writeFileSync(path.join(dir, `${id}${CONFLICT}`), copy);
      untouched[p.slug] = folder(p.slug);
      assert.equal(Object.keys(untouched[p.slug]).length, 2);
    });
    driver = await startDriver();
    browser = await session(driver);
    await waitForWizard(browser);
    await openVaultViaRecent(browser, vault.path);
  });

  after(async () => {
    await browser?.deleteSession().catch(() => {});
    await driver?.stop();
  });

  // The card of the copy: Belgium's by its title, the Netherlands' twin is
  // either of the two.
  const copyCard = async (p) => {
    await showCountry(browser, p.slug);
    await browser.waitUntil(async () => (await cardTitles(browser)).length === 2, { timeout: WAIT }).catch(async (e) => {
      throw new Error(`${p.slug}: the cards listed are ${JSON.stringify(await cardTitles(browser))}: ${e.message}`);
    });
    return card(browser, p.copy);
  };

  test('saving or deleting the copy is refused with the form\'s own text, and both files stay as they were', async () => {
    const p = pairs[0];
    for (const [open, press, text] of [
      [null, 'button=Save Changes', 'Failed to update note'],
      ['button=Delete Note', 'button=Yes, delete', 'Failed to delete note'],
    ]) {
      await (await copyCard(p)).$('button.edit-note').click();
      const dialog = await editWindow(browser);
      if (open) await dialog.$(open).click();
      else await dialog.$('textarea.note-content').setValue('Changed on this machine.');
      await dialog.$(press).click();
      await dialog.$('.form-error').waitForExist({ timeout: WAIT });
      assert.equal(await dialog.$('.form-error').getText(), text);
      await backEndCaughtUp(browser);
      assert.deepEqual(folder(p.slug), untouched[p.slug], text);
    }
    await showCountry(browser, p.slug);
    assert.deepEqual((await cardTitles(browser)).sort(), ['Copy', 'Original']);
  });

  test('promoting the copy is refused: the country keeps both files; the topic holds a copy only where both files had its text', async () => {
    for (const p of pairs) {
      const target = await copyCard(p);
      await target.$('button.promote-note').click();
      const dialog = await browser.$('[role="dialog"]');
      await dialog.waitForDisplayed({ timeout: WAIT });
      await dialog.$('button*=New Topic').click();
      await browser.$('#promote-new-title').setValue(`Conflict ${p.slug}`);
      await dialog.$('button=Promote to Topic').click();
      await browser.waitUntil(
        async () => (await dialog.$('[role="alert"]').isExisting()) && (await dialog.$('[role="alert"]').getText()) === 'Failed to promote note',
        { timeout: WAIT, timeoutMsg: `${p.slug}: the promotion was not refused` },
      );
      if (p.slug === 'be') await screenshots(browser, 'promote-conflict-refused');
      await backEndCaughtUp(browser);
      assert.deepEqual(folder(p.slug), untouched[p.slug], p.slug);
      const [topics] = await onVault(vault.path, [{ cmd: 'get_all_topics' }]);
      const made = topics.ok.filter((t) => t.title === `Conflict ${p.slug}`);
      assert.equal(made.length, 1, p.slug);
      const [notes] = await onVault(vault.path, [{ cmd: 'get_topic_notes', args: { topicId: made[0].id } }]);
      // Belgium's two files disagree, which the read before the copy finds:
      // nothing is copied. The Netherlands' twins are copied, and the back
      // end refuses the delete.
      const copied = p.original === p.copy ? [[p.copy, `${p.copy} text.`, [p.slug]]] : [];
      assert.deepEqual(notes.ok.map((n) => [n.title, n.content, n.country_targets]), copied, p.slug);
      await dialog.$('button=Cancel').click();
    }
  });

  // A vault has more than one writer: a sync tool replaces a note's file
  // while its editor is open, and a promotion runs on after its window was
  // closed while the user goes on to another country.
  describe('changes from elsewhere and changes that end late', () => {
    const LAPTOP = 'Three paragraphs written on the laptop.\n\nThe second.\n\nThe third.';

    const KEPT = 'This note was changed elsewhere since you opened it. Your version was saved as a new note beside it.';
    const NOT_DELETED = 'This note was changed elsewhere since you opened it, so it was not deleted.';
    const pt = () => path.join(vault.path, 'notes', 'pt');
    const lisbon = () => path.join(pt(), `${vault.notes[pairs.length].id}.md`);
    // Portugal's note files, by name.
    const ptFiles = () => fs.readdirSync(pt()).filter((f) => f.endsWith('.md')).sort();
    // As a sync tool writes it: a temporary file in the folder, renamed over the note.
    function replaceFromElsewhere(file, from, to) {
      const text = fs.readFileSync(file, 'utf8');
      assert.ok(text.includes(from), `${file} holds ${JSON.stringify(from)}`);
      const temp = path.join(path.dirname(file), `.syncthing.${path.basename(file)}.tmp`);
      fs.writeFileSync(temp, text.replace(from, to));
      fs.renameSync(temp, file);
      return fs.readFileSync(file, 'utf8');
    }
    const cardTexts = async () => browser.$$('article.note-card').map((c) => c.getText());

    test('a note file replaced on disk while its editor is open keeps its text, and the editor\'s text goes in beside it', async () => {
      await showCountry(browser, 'pt');
      await (await card(browser, 'Lisbon')).$('button.edit-note').click();
      const dialog = await editWindow(browser);
      await dialog.$('textarea.note-content').setValue('Typed in the editor.');
      const laptop = replaceFromElsewhere(lisbon(), 'Written on this machine.', LAPTOP);

      await dialog.$('button=Save Changes').click();
      const notice = await browser.$('.saved-notice');
      await notice.waitForExist({ timeout: WAIT });
      assert.ok((await notice.getText()).startsWith(KEPT), await notice.getText());
      await dialog.waitForExist({ reverse: true, timeout: WAIT });
      // Both versions are on the page.
      await browser.waitUntil(async () => (await cardTexts()).length === 2, { timeout: WAIT, timeoutMsg: 'the two versions are not both shown' });
      const texts = await cardTexts();
      assert.ok(texts.some((t) => t.startsWith('Lisbon') && t.includes('Three paragraphs written on the laptop.')), JSON.stringify(texts));
      assert.ok(texts.some((t) => t.startsWith('Lisbon') && t.includes('Typed in the editor.')), JSON.stringify(texts));

      // The laptop's file is as it came; the editor's text is a note of its own.
      await backEndCaughtUp(browser);
      assert.equal(fs.readFileSync(lisbon(), 'utf8'), laptop);
      assert.equal(ptFiles().length, 2);
      const [listed] = await onVault(vault.path, [{ cmd: 'get_country_notes', args: { slug: 'pt' } }]);
      const kept = listed.ok.find((n) => n.id !== vault.notes[pairs.length].id);
      const theirs = listed.ok.find((n) => n.id === vault.notes[pairs.length].id);
      assert.deepEqual([kept.title, kept.content, kept.tags], ['Lisbon', 'Typed in the editor.', theirs.tags]);
      await screenshots(browser, 'country-save-over-changed-file');
    });

    test('a save with nothing changed elsewhere goes over the note itself (its tags checked as the file holds them)', async () => {
      await showCountry(browser, 'pt');
      await (await card(browser, 'Typed in the editor.')).$('button.edit-note').click();
      const dialog = await editWindow(browser);
      assert.equal(await dialog.$('input.note-title').getValue(), 'Lisbon');
      await dialog.$('textarea.note-content').setValue('Typed a second time.');
      await dialog.$('button=Save Changes').click();
      await dialog.waitForExist({ reverse: true, timeout: WAIT });
      await browser.waitUntil(async () => (await cardTexts()).some((t) => t.includes('Typed a second time.')), { timeout: WAIT });
      await backEndCaughtUp(browser);
      assert.equal(await browser.$('.saved-notice').isExisting(), false);
      assert.equal(ptFiles().length, 2);
      assert.equal((await cardTexts()).length, 2);
    });

    test('a delete of a note changed on disk since its editor opened deletes nothing and says so', async () => {
      await showCountry(browser, 'pt');
      await (await card(browser, 'Three paragraphs written on the laptop.')).$('button.edit-note').click();
      const dialog = await editWindow(browser);
      await dialog.$('button=Delete Note').click();
      const phone = replaceFromElsewhere(lisbon(), 'The third.', 'The third, and a fourth from the phone.');
      await dialog.$('button=Yes, delete').click();
      await dialog.$('.form-error').waitForExist({ timeout: WAIT });
      assert.equal(await dialog.$('.form-error').getText(), NOT_DELETED);
      // The list behind the window shows the note as it is now.
      await browser.waitUntil(async () => (await cardTexts()).some((t) => t.includes('a fourth from the phone')), {
        timeout: WAIT,
        timeoutMsg: 'the list does not show the text that came in',
      });
      await backEndCaughtUp(browser);
      assert.equal(fs.readFileSync(lisbon(), 'utf8'), phone);
      assert.equal(ptFiles().length, 2);
      await screenshots(browser, 'country-delete-of-changed-file');
      await dialog.$('button[aria-label="Close"]').click();
      await dialog.waitForExist({ reverse: true, timeout: WAIT });
    });

    test('a promotion that ends after the user went on to Austria leaves Austria\'s page, and a new note goes to Austria', async () => {
      const wall = vault.notes[pairs.length + 1];
      await showCountry(browser, 'de');
      // Stands for a slow image copy: the topic note is written 3 s late.
      await browser.execute(() => {
        const handler = window.verdalisBridge;
        window.e2eBridge = handler;
        const send = handler.postMessage.bind(handler);
        window.e2eChain = { held: false, deleted: false };
        handler.postMessage = (message) => {
          const { cmd } = JSON.parse(message);
          if (cmd === 'add_topic_note') {
            window.e2eChain.held = true;
            return new Promise((r) => setTimeout(r, 3000)).then(() => send(message));
          }
          if (cmd === 'delete_note') return send(message).finally(() => (window.e2eChain.deleted = true));
          return send(message);
        };
      });
      await (await card(browser, 'Wall')).$('button.promote-note').click();
      const dialog = await browser.$('[role="dialog"]');
      await dialog.waitForDisplayed({ timeout: WAIT });
      await dialog.$('button*=New Topic').click();
      await browser.$('#promote-new-title').setValue('Slow Topic');
      await dialog.$('button=Promote to Topic').click();
      await browser.waitUntil(() => browser.execute(() => window.e2eChain.held), { timeout: WAIT, timeoutMsg: 'the topic note was never sent' });
      await dialog.$('button=Cancel').click();
      await go(browser, '/country/at');
      await browser.waitUntil(async () => (await browser.$('.country-name').isExisting()) && (await browser.$('.country-name').getText()) === 'Austria', {
        timeout: WAIT,
        timeoutMsg: 'Austria was not shown',
      });

      // The chain ends: the note moves, then the chain's reloads and its pause.
      await browser.waitUntil(() => browser.execute(() => window.e2eChain.deleted), { timeout: WAIT, timeoutMsg: 'the chain did not end' });
      await afterPageTimers(browser, 100);
      await backEndCaughtUp(browser);
      assert.equal(noteFile(vault.path, 'notes/de', wall.id), null);
      await holds(
        async () =>
          (await route(browser)) === '/country/at' &&
          /Austria\s+AT/.test(await browser.$('h1').getText()) &&
          JSON.stringify(await cardTitles(browser)) === '["Vienna"]',
        'the page no longer shows Austria and its own note',
      );

      await browser.$('button.add-note-toggle').click();
      const form = await browser.$('form.add-note-form');
      await form.waitForExist({ timeout: WAIT });
      await form.$('input.note-title').setValue('Filed here');
      await form.$('textarea.note-content').setValue('Under the country shown.');
      await form.$('button[type="submit"]').click();
      await browser.waitUntil(async () => (await cardTitles(browser)).includes('Filed here'), { timeout: WAIT });
      const id = await (await card(browser, 'Filed here')).getAttribute('data-note-id');
      assert.ok(noteFile(vault.path, 'notes/at', id), 'the note lies in Austria\'s folder');
      assert.equal(noteFile(vault.path, 'notes/de', id), null);
    });
  });
});
