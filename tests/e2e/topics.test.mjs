// Topics in the real window: the list and its create window, the topic page
// with its notes, promoting a country note into a new topic, and the timeline.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  PNG_BYTES,
  WAIT,
  backEndCaughtUp,
  dismissAlert,
  makeVault,
  onVault,
  openVaultViaRecent,
  route,
  screenshots,
  session,
  startDriver,
  todayUtc,
  waitForWizard,
  go,
} from './lib.mjs';



// Makes every command that reads `target` fail while `body` runs: a folder
// stands in place of a file, a file in place of a folder (the tests run as
// root, so permissions stop nothing).
async function whileUnreadable(target, body) {
  const aside = `${target}.e2e-aside`;
  const wasFolder = fs.statSync(target).isDirectory();
  fs.renameSync(target, aside);
  if (wasFolder) fs.writeFileSync(target, 'not a folder');
  else fs.mkdirSync(target);
  try {
    await body();
  } finally {
    fs.rmSync(target, { recursive: true });
    fs.renameSync(aside, target);
  }
}

describe('topics, the topic page, promotion and the timeline', () => {
  let driver;
  let browser;
  let vault;

  const text = async (selector) => (await browser.$(selector)).getText();
  const bodyText = () => browser.$('body').getText();
  const waitText = (selector, wanted, timeout = WAIT) =>
    browser.waitUntil(async () => (await browser.$(selector).isExisting()) && (await text(selector)).includes(wanted), {
      timeout,
      timeoutMsg: `${selector} never read ${JSON.stringify(wanted)}`,
    });
  const waitGone = (selector, timeout = WAIT) =>
    browser.waitUntil(async () => !(await browser.$(selector).isExisting()), { timeout, timeoutMsg: `${selector} stayed` });
  const clickButton = async (label) => {
    const b = await browser.$(`button=${label}`);
    await b.waitForClickable({ timeout: WAIT });
    await b.click();
  };
  const card = (title) => browser.$(`//a[contains(@class,"topic-card")][.//h2[normalize-space()="${title}"]]`);

  before(async () => {
    vault = await makeVault('topics', {
      notes: [
        { country: 'es', title: 'Madrid one', content: 'First', tags: ['politics'] },
        { country: 'es', title: 'Madrid two', content: 'Second' },
        { country: 'it', title: 'Rome', content: 'Third' },
        { country: 'de', title: 'Berlin Wall', content: 'Before\n\n![The wall](assets/wall.png)', tags: ['history'] },
      ],
    });
    const [stored] = await onVault(vault.path, [
      { cmd: 'save_note_image', args: { countrySlug: 'de', imageData: PNG_BYTES.toString('base64'), filename: 'wall.png' } },
    ]);
    assert.deepEqual(stored, { ok: 'assets/wall.png' });
    driver = await startDriver();
    browser = await session(driver);
    await waitForWizard(browser);
    await openVaultViaRecent(browser, vault.path);
  });

  after(async () => {
    await browser?.deleteSession().catch(() => {});
    await driver?.stop();
  });

  test('an empty list offers to create a topic; the create window is a dialog that Escape cancels', async () => {
    await go(browser, '/topics');
    await waitText('body', 'No topics yet');
    await clickButton('New Topic');
    const dialog = await browser.$('[role="dialog"]');
    await dialog.waitForDisplayed({ timeout: WAIT });
    assert.equal(await dialog.getAttribute('aria-modal'), 'true');
    assert.equal(await browser.execute(() => document.activeElement?.id), 'create-topic-name');
    await browser.keys('Temp');
    await browser.keys('Escape');
    await waitGone('[role="dialog"]');
    await waitText('body', 'No topics yet');
  });

  test('creating "EU Expansion" with Germany and Spain, found by typing', async () => {
    await clickButton('New Topic');
    await browser.$('#create-topic-name').waitForDisplayed({ timeout: WAIT });
    await browser.$('#create-topic-name').setValue('EU Expansion');
    const search = await browser.$('input[placeholder="Search countries..."]');
    await search.setValue('germ');
    await browser.$('input[type="checkbox"][value="de"]').click();
    await search.setValue('spa');
    // Germany is hidden by the search and still counted.
    await waitGone('input[type="checkbox"][value="de"]');
    await browser.$('input[type="checkbox"][value="es"]').click();
    await waitText('[role="dialog"]', 'Related Countries (2 selected)');
    // A colour that is not #rrggbb is refused on entry.
    const color = await browser.$('#create-topic-color');
    await color.setValue('red');
    await waitText('[role="dialog"]', 'Colour must be written as # followed by six hex digits');
    const create = await browser.$('[role="dialog"]').$('button=Create Topic');
    assert.equal(await create.isEnabled(), false);
    await color.setValue('#10B981');
    assert.equal(await create.isEnabled(), true);
    await screenshots(browser, 'topics-create');
    await create.click();
    await waitGone('[role="dialog"]');
    const c = await card('EU Expansion');
    await c.waitForDisplayed({ timeout: WAIT });
    await browser.waitUntil(async () => (await c.getText()).includes('0 notes'), { timeout: WAIT });
    assert.match(await c.getText(), /2 countries/);
    assert.equal(await c.getTagName(), 'a');
  });

  test('the pinned filter is empty until the topic is pinned on its page', async () => {
    await clickButton('📌 Pinned');
    await waitText('body', 'No topics yet');
    await clickButton('All Topics');
    await (await card('EU Expansion')).click();
    await waitText('.topic-counts', '2 countries • 0 notes');
    assert.match(await route(browser), /^\/topic\/[0-9A-Z]{26}$/);
    await clickButton('Edit');
    await browser.$('label=📌 Pin topic').click();
    await clickButton('Save Changes');
    await waitText('h1', '📌');
    await clickButton('Back to topics');
    await clickButton('📌 Pinned');
    await (await card('EU Expansion')).waitForDisplayed({ timeout: WAIT });
    assert.match(await (await card('EU Expansion')).getText(), /📌/);
    await screenshots(browser, 'topics-list');
  });

  test('the dashboard strip marks the pinned topic', async () => {
    await go(browser, '/');
    const strip = await browser.$('button*=EU Expansion');
    await strip.waitForDisplayed({ timeout: WAIT });
    assert.match(await strip.getText(), /📌 EU Expansion/);
  });

  test('a topic note for Germany is listed on the topic page and on /country/de', async () => {
    await go(browser, '/topics');
    await (await card('EU Expansion')).waitForDisplayed({ timeout: WAIT });
    await (await card('EU Expansion')).click();
    await waitText('.topic-counts', '2 countries');
    await clickButton('Add Note to Topic');
    await browser.$('#topic-note-title').setValue('Enlargement talks');
    await browser.$('#topic-note-content').setValue('Talks **resumed** in Brussels.');
    const add = await browser.$('button=Add Note');
    assert.equal(await add.isEnabled(), false, 'no country chosen yet');
    await browser.$('.add-topic-note-form').$('button=Germany').click();
    await browser.$('#topic-note-tags').setValue('eu, talks');
    await add.click();
    await waitText('body', 'Topic Notes (1)');
    await waitText('.topic-counts', '2 countries • 1 notes');
    await screenshots(browser, 'topic-page');

    await go(browser, '/country/de');
    await waitText('body', '📚 from EU Expansion');
  });

  test('the list shows the real number of notes, and removing Spain leaves one country', async () => {
    await go(browser, '/topics');
    const c = await card('EU Expansion');
    await c.waitForDisplayed({ timeout: WAIT });
    await browser.waitUntil(async () => /1 note\b/.test(await c.getText()), { timeout: WAIT }).catch(async (e) => {
      throw new Error(`${e.message}; card: ${await c.getText()}`);
    });
    await c.click();
    await waitText('body', 'Countries (2)');
    await browser.$('button[aria-label="Remove es from topic"]').click();
    assert.equal(await dismissAlert(browser, true), 'Remove es from this topic?');
    await waitText('body', 'Countries (1)');
    await waitText('.topic-counts', '1 countries • 1 notes');
  });

  test('deleting the topic says what disappears and lands on /topics', async () => {
    await clickButton('Delete');
    const dialog = await browser.$('[role="dialog"]');
    await dialog.waitForDisplayed({ timeout: WAIT });
    assert.match(await dialog.getText(), /Delete Topic\?/);
    assert.match(await dialog.getText(), /Its 1 note will no longer be shown on any country page, the map or the activity list\./);
    await dialog.$('button=Delete').click();
    await browser.waitUntil(async () => (await route(browser)) === '/topics', { timeout: WAIT });
    await waitText('body', 'No topics yet');
  });

  test('an unknown topic id reads "Topic not found"', async () => {
    await go(browser, '/topic/01ZZZZZZZZZZZZZZZZZZZZZZZZ');
    await waitText('body', 'Topic not found');
  });

  test('promoting a note with an image into the new topic "Cold War" carries the image along', async () => {
    await go(browser, '/country/de');
    await waitText('body', 'Berlin Wall');
    const promote = await browser.$('button.promote-note');
    await promote.waitForClickable({ timeout: WAIT });
    await promote.click();
    const dialog = await browser.$('[role="dialog"]');
    await dialog.waitForDisplayed({ timeout: WAIT });
    await waitText('[role="dialog"]', 'Promote to Topic');
    await dialog.$('button*=New Topic').click();
    await browser.$('#promote-new-title').setValue('Cold War');
    await dialog.$('button[title="#EF4444"]').click();
    assert.equal(await browser.$('#promote-new-color').getValue(), '#EF4444');
    await screenshots(browser, 'promote');
    await dialog.$('button=Promote to Topic').click();
    await waitGone('[role="dialog"]');
    await waitText('body', '📚 from Cold War');

    await go(browser, '/topics');
    const c = await card('Cold War');
    await c.waitForDisplayed({ timeout: WAIT });
    await c.click();
    await waitText('body', 'Topic Notes (1)');
    const img = await browser.$('.topic-note-card img');
    await img.waitForExist({ timeout: WAIT });
    assert.match(await img.getAttribute('src'), /^data:image\/png;base64,/);
    assert.equal(await img.getAttribute('alt'), 'The wall');
    await screenshots(browser, 'topic-promoted');

    const id = (await route(browser)).split('/').pop();
    const copied = path.join(vault.path, 'topics', id, 'assets', 'wall.png');
    assert.deepEqual(fs.readFileSync(copied), PNG_BYTES);
    // The country note is gone from its folder; its image stays there.
    const deNotes = fs.readdirSync(path.join(vault.path, 'notes', 'de')).filter((f) => f.endsWith('.md'));
    assert.deepEqual(deNotes, []);
    const topicNote = fs.readdirSync(path.join(vault.path, 'topics', id)).filter((f) => f.endsWith('.md'));
    assert.equal(topicNote.length, 1);
    const file = fs.readFileSync(path.join(vault.path, 'topics', id, topicNote[0]), 'utf8');
    assert.match(file, /history/);
    assert.doesNotMatch(file, /\\"history\\"/);
  });

  test('failed saves, deletes, removals, creates and timeline loads show their failure', async () => {
    // On the "Cold War" page, with topics.json unreadable.
    const topicsFile = path.join(vault.path, 'topics.json');
    await whileUnreadable(topicsFile, async () => {
      await clickButton('Edit');
      await browser.$('#edit-topic-title').setValue('Cold War II');
      await clickButton('Save Changes');
      await waitText('form [role="alert"]', 'Failed to update topic');
      assert.equal(await browser.$('#edit-topic-title').getValue(), 'Cold War II', 'the form stays open as typed');
      await clickButton('Cancel');

      await browser.$('button[aria-label="Remove de from topic"]').click();
      await dismissAlert(browser, true);
      await waitText('.page-error', 'Failed to remove country');

      await clickButton('Delete');
      const dialog = await browser.$('[role="dialog"]');
      await dialog.waitForDisplayed({ timeout: WAIT });
      await dialog.$('button=Delete').click();
      await waitText('[role="dialog"] [role="alert"]', 'Failed to delete topic');
      assert.match(await route(browser), /^\/topic\//);
      await browser.keys('Escape');
      await waitGone('[role="dialog"]');

      await go(browser, '/topics');
      await clickButton('New Topic');
      await browser.$('#create-topic-name').waitForDisplayed({ timeout: WAIT });
      await browser.$('#create-topic-name').setValue('Never made');
      await browser.$('[role="dialog"]').$('button=Create Topic').click();
      await waitText('[role="dialog"] [role="alert"]', 'Failed to create topic');
      await browser.keys('Escape');
      await waitGone('[role="dialog"]');
    });
    await whileUnreadable(path.join(vault.path, 'notes'), async () => {
      await go(browser, '/timeline');
      await waitText('[role="alert"]', 'Failed to load timeline');
      assert.doesNotMatch(await bodyText(), /No notes in your vault yet/);
    });
    await go(browser, '/topics');
  });

  test('the timeline groups the three notes of today, and by month under the month', async () => {
    await go(browser, '/timeline');
    await waitText('body', 'Showing 3 most recent notes');
    const group = await browser.$('.timeline-group');
    await browser.waitUntil(async () => (await group.getText()).includes('Today'), { timeout: WAIT });
    assert.match(await group.getText(), /Today\s+3 notes/);
    await screenshots(browser, 'timeline');
    await clickButton('By Month');
    const month = new Intl.DateTimeFormat('en-US', { month: 'long', year: 'numeric', timeZone: 'UTC' }).format(new Date(`${todayUtc()}T00:00:00Z`));
    await waitText('.timeline-group', month);
    assert.match(await text('.timeline-group'), /3 notes/);
    await (await browser.$('button.timeline-row*=Rome')).click();
    await browser.waitUntil(async () => (await route(browser)) === '/country/it', { timeout: WAIT });
  });

  test('a promotion that fails half-way resumes on retry: one topic, one note, no country note left', async () => {
    await go(browser, '/country/es');
    await waitText('body', 'Madrid one');
    const promoteButton = await browser.$('//article[contains(@class,"note-card")][.//*[normalize-space()="Madrid one"]]//button[contains(@class,"promote-note")]');
    await promoteButton.waitForClickable({ timeout: WAIT });
    await promoteButton.click();
    const dialog = await browser.$('[role="dialog"]');
    await dialog.waitForDisplayed({ timeout: WAIT });
    await dialog.$('button*=New Topic').click();
    await browser.$('#promote-new-title').setValue('Retry Topic');
    // The topic gets made; writing its note fails.
    await whileUnreadable(path.join(vault.path, 'topics'), async () => {
      await dialog.$('button=Promote to Topic').click();
      await waitText('[role="dialog"] [role="alert"]', 'Failed to promote note');
    });
    assert.match(await dialog.getText(), /Trying again goes on with the topic of the first attempt/);
    await dialog.$('button=Promote to Topic').click();
    await waitGone('[role="dialog"]');
    await waitText('body', '📚 from Retry Topic');

    const [all] = await onVault(vault.path, [{ cmd: 'get_all_topics', args: {} }]);
    const made = all.ok.filter((t) => t.title === 'Retry Topic');
    assert.equal(made.length, 1, 'one topic');
    const [notes] = await onVault(vault.path, [{ cmd: 'get_topic_notes', args: { topicId: made[0].id } }]);
    assert.deepEqual(notes.ok.map((n) => [n.title, n.tags, n.country_targets]), [['Madrid one', ['politics'], ['es']]]);
    const [left] = await onVault(vault.path, [{ cmd: 'get_country_notes', args: { slug: 'es' } }]);
    assert.deepEqual(left.ok.map((n) => n.title), ['Madrid two']);
  });

  test('Enter in a field of the topic forms and the promote window creates and saves nothing; the focused button still does', async () => {
    const ask = async (cmd, args = {}) => (await onVault(vault.path, [{ cmd, args }]))[0].ok;
    const topicsTitled = async (title) => (await ask('get_all_topics')).filter((t) => t.title === title);
    const focus = async (el) => {
      await el.waitForExist({ timeout: WAIT });
      await browser.execute((e) => e.focus(), el);
      assert.equal(await browser.execute((e) => document.activeElement === e, el), true);
    };
    let topicId = '';
    const forms = [
      {
        name: 'the create-topic window',
        async open() {
          await go(browser, '/topics');
          await clickButton('New Topic');
          await browser.$('#create-topic-name').waitForDisplayed({ timeout: WAIT });
          await browser.$('#create-topic-name').setValue('Enter Topic');
          await browser.$('input[placeholder="Search countries..."]').setValue('ital');
          await browser.$('input[type="checkbox"][value="it"]').click();
        },
        fields: ['#create-topic-name', '#create-topic-color', 'input[placeholder="Search countries..."]', 'input[type="checkbox"][value="it"]'],
        async unchanged() {
          assert.equal(await browser.$('#create-topic-name').getValue(), 'Enter Topic');
          assert.deepEqual(await topicsTitled('Enter Topic'), []);
        },
        button: () => browser.$('[role="dialog"]').$('button=Create Topic'),
        key: 'Enter',
        async done() {
          await waitGone('[role="dialog"]');
          const made = await topicsTitled('Enter Topic');
          assert.deepEqual(made.map((t) => t.countries), [['it']]);
          topicId = made[0].id;
        },
      },
      {
        name: 'the topic edit form',
        async open() {
          await openTopicCard('Enter Topic');
          await clickButton('Edit');
          await browser.$('#edit-topic-title').setValue('Enter Topic renamed');
        },
        fields: ['#edit-topic-title', '//form[.//*[@id="edit-topic-title"]]//input[@type="checkbox"]'],
        async unchanged() {
          assert.equal(await browser.$('#edit-topic-title').getValue(), 'Enter Topic renamed');
          const stored = await ask('get_topic', { topicId });
          assert.deepEqual([stored.title, stored.pinned], ['Enter Topic', false]);
        },
        button: () => browser.$('button=Save Changes'),
        key: '\uE00D', // Space
        async done() {
          await waitText('h1', 'Enter Topic renamed');
          const stored = await ask('get_topic', { topicId });
          assert.deepEqual([stored.title, stored.pinned], ['Enter Topic renamed', false]);
        },
      },
      {
        name: 'the add-note form of the topic',
        async open() {
          await clickButton('Add Note to Topic');
          await browser.$('#topic-note-title').setValue('Enter note');
          await browser.$('#topic-note-content').setValue('Body');
          await browser.$('.add-topic-note-form').$('button=Italy').click();
          await browser.$('#topic-note-tags').setValue('a, b');
        },
        fields: ['#topic-note-title', '#topic-note-tags'],
        async unchanged() {
          assert.equal(await browser.$('#topic-note-title').getValue(), 'Enter note');
          assert.deepEqual(await ask('get_topic_notes', { topicId }), []);
        },
        button: () => browser.$('.add-topic-note-form').$('button=Add Note'),
        key: 'Enter',
        async done() {
          await waitText('body', 'Topic Notes (1)');
          assert.deepEqual((await ask('get_topic_notes', { topicId })).map((n) => [n.title, n.tags]), [['Enter note', ['a', 'b']]]);
        },
      },
      {
        name: 'the edit window of a topic note',
        async open() {
          await (await browser.$('.topic-note-card')).click();
          await browser.$('#edit-topic-note-name').waitForDisplayed({ timeout: WAIT });
          await browser.$('#edit-topic-note-name').setValue('Enter note edited');
          await browser.$('#edit-topic-note-tags').setValue('c');
        },
        fields: ['#edit-topic-note-name', '#edit-topic-note-tags'],
        async unchanged() {
          assert.equal(await browser.$('#edit-topic-note-name').getValue(), 'Enter note edited');
          assert.deepEqual((await ask('get_topic_notes', { topicId })).map((n) => [n.title, n.tags]), [['Enter note', ['a', 'b']]]);
        },
        button: () => browser.$('[role="dialog"]').$('button=Save Changes'),
        key: 'Enter',
        async done() {
          await waitGone('[role="dialog"]');
          assert.deepEqual((await ask('get_topic_notes', { topicId })).map((n) => [n.title, n.tags]), [['Enter note edited', ['c']]]);
        },
      },
      {
        name: 'the promote window',
        async open() {
          await go(browser, '/country/it');
          await waitText('body', 'Rome');
          const promote = await browser.$('//article[contains(@class,"note-card")][.//*[normalize-space()="Rome"]]//button[contains(@class,"promote-note")]');
          await promote.waitForClickable({ timeout: WAIT });
          await promote.click();
          const dialog = await browser.$('[role="dialog"]');
          await dialog.waitForDisplayed({ timeout: WAIT });
          await dialog.$('button*=New Topic').click();
          await browser.$('#promote-new-title').setValue('Enter Promoted');
          await browser.$('#promote-new-color').setValue('#10B981');
        },
        fields: ['#promote-new-title', '#promote-new-color'],
        async unchanged() {
          assert.equal(await browser.$('#promote-new-title').getValue(), 'Enter Promoted');
          assert.deepEqual(await topicsTitled('Enter Promoted'), []);
          assert.deepEqual((await ask('get_country_notes', { slug: 'it' })).map((n) => n.title), ['Rome']);
        },
        button: () => browser.$('[role="dialog"]').$('button=Promote to Topic'),
        key: 'Enter',
        async done() {
          await waitGone('[role="dialog"]');
          assert.equal((await topicsTitled('Enter Promoted')).length, 1);
          assert.deepEqual(await ask('get_country_notes', { slug: 'it' }), []);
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
      const button = await form.button();
      assert.equal(await button.isEnabled(), true, form.name);
      await focus(button);
      await browser.keys(form.key);
      await form.done();
    }
  });

  test('a promotion whose topic was deleted between two attempts starts again and never hides the note', async () => {
    const ask = async (cmd, args = {}) => (await onVault(vault.path, [{ cmd, args }]))[0].ok;
    const openPromote = async () => {
      const button = await browser.$('//article[contains(@class,"note-card")][.//*[normalize-space()="Madrid two"]]//button[contains(@class,"promote-note")]');
      await button.waitForClickable({ timeout: WAIT });
      await button.click();
      const dialog = await browser.$('[role="dialog"]');
      await dialog.waitForDisplayed({ timeout: WAIT });
      return dialog;
    };
    await go(browser, '/country/es');
    await waitText('body', 'Madrid two');
    let dialog = await openPromote();
    await dialog.$('button*=New Topic').click();
    await browser.$('#promote-new-title').setValue('Doomed Topic');
    // The topic gets made; writing its note fails.
    await whileUnreadable(path.join(vault.path, 'topics'), async () => {
      await dialog.$('button=Promote to Topic').click();
      await waitText('[role="dialog"] [role="alert"]', 'Failed to promote note');
    });
    await dialog.$('button=Cancel').click();
    await waitGone('[role="dialog"]');
    const doomed = (await ask('get_all_topics')).find((t) => t.title === 'Doomed Topic');
    await ask('delete_topic', { topicId: doomed.id });

    dialog = await openPromote();
    // The record of the first attempt no longer holds: the choice is free again.
    const newTopic = await dialog.$('button*=New Topic');
    await browser.waitUntil(() => newTopic.isEnabled(), { timeout: WAIT, timeoutMsg: 'the form stayed bound to the deleted topic' });
    assert.doesNotMatch(await dialog.getText(), /Trying again goes on with the topic of the first attempt/);
    await newTopic.click();
    await browser.$('#promote-new-title').setValue('Second Home');
    await dialog.$('button=Promote to Topic').click();
    await waitGone('[role="dialog"]');
    await waitText('body', '📚 from Second Home');

    const home = (await ask('get_all_topics')).filter((t) => t.title === 'Second Home');
    assert.deepEqual(home.map((t) => t.countries), [['es']]);
    assert.deepEqual((await ask('get_topic_notes', { topicId: home[0].id })).map((n) => n.title), ['Madrid two']);
    assert.deepEqual(await ask('get_country_notes', { slug: 'es' }), []);
  });

  test('a promotion into a topic of another country shows the topic under "Seen in Topics" and "Also seen in..." without leaving the page', async () => {
    const made = await onVault(vault.path, [
      { cmd: 'create_topic', args: { title: 'Baltic Talks', summary: null, color: '#8B5CF6', countrySlugs: ['gb'] } },
      { cmd: 'add_note', args: { countrySlug: 'se', title: 'Stockholm talks', content: 'Talks in Stockholm.', tags: [] } },
    ]);
    assert.ok(made.every((reply) => reply.ok), JSON.stringify(made));
    // The topics page loads the list the promote window offers.
    await go(browser, '/topics');
    await (await card('Baltic Talks')).waitForDisplayed({ timeout: WAIT });
    await go(browser, '/country/se');
    await waitText('body', 'Stockholm talks');
    assert.equal(await browser.$('.seen-in-topics').isExisting(), false);
    assert.equal(await browser.$('.also-seen').isExisting(), false);

    const button = await browser.$('//article[contains(@class,"note-card")][.//*[normalize-space()="Stockholm talks"]]//button[contains(@class,"promote-note")]');
    await button.waitForClickable({ timeout: WAIT });
    await button.click();
    const dialog = await browser.$('[role="dialog"]');
    await dialog.waitForDisplayed({ timeout: WAIT });
    await dialog.$('button.promote-topic*=Baltic Talks').click();
    await dialog.$('button=Promote to Topic').click();
    await waitGone('[role="dialog"]');
    await waitText('body', '📚 from Baltic Talks');
    await waitText('.seen-in-topics', 'Baltic Talks');
    await waitText('.also-seen', 'via Baltic Talks');
    assert.match(await text('.also-seen'), /United Kingdom/);
    assert.equal(await route(browser), '/country/se');
    await screenshots(browser, 'promote-topics-shown');
  });

  // Rigs the page's bridge once: `command` goes through, and the next
  // `get_topic` fails, as if the disk went away between the two; then the
  // bridge is as it was, so later tests on this page are not rigged.
  const rigReload = (command) =>
    browser.execute((command) => {
      const handler = window.verdalisBridge;
      window.e2eBridge = handler;
      const original = handler.postMessage;
      const send = original.bind(handler);
      let changed = false;
      handler.postMessage = (message) => {
        const { cmd } = JSON.parse(message);
        if (cmd === command) changed = true;
        else if (changed && cmd === 'get_topic') {
          handler.postMessage = original;
          return Promise.reject(new Error('the disk went away'));
        }
        return send(message);
      };
    }, command);

  const openTopicCard = async (title) => {
    await go(browser, '/topics');
    const c = await card(title);
    await c.waitForDisplayed({ timeout: WAIT });
    await c.click();
    await waitText('h1', title);
  };

  test('a topic save or country removal whose reload fails keeps the topic and says it was saved', async () => {
    await openTopicCard('Retry Topic');
    const id = (await route(browser)).split('/').pop();
    await rigReload('update_topic');
    await clickButton('Edit');
    await browser.$('#edit-topic-title').setValue('Retry Topic Renamed');
    await clickButton('Save Changes');
    await waitText('.saved-notice', 'Saved, but the view could not be refreshed.');
    assert.doesNotMatch(await bodyText(), /Topic not found|Failed to update topic/);
    assert.equal(await browser.$('#edit-topic-title').isExisting(), false, 'the edit form closed');
    // The topic stays on the page as it was shown.
    assert.equal(await text('h1'), 'Retry Topic');
    await waitText('body', 'Countries (1)');
    const [saved] = await onVault(vault.path, [{ cmd: 'get_topic', args: { topicId: id } }]);
    assert.equal(saved.ok.title, 'Retry Topic Renamed');

    await browser.$('.saved-notice').$('button=Dismiss').click();
    await waitGone('.saved-notice');
    await rigReload('remove_country_from_topic');
    await browser.$('button[aria-label="Remove es from topic"]').click();
    assert.equal(await dismissAlert(browser, true), 'Remove es from this topic?');
    const [removed] = await browser.waitUntil(async () => {
      const answer = await onVault(vault.path, [{ cmd: 'get_topic', args: { topicId: id } }]);
      return answer[0].ok.countries.length === 0 && answer;
    }, { timeout: WAIT, timeoutMsg: 'es was not removed' });
    assert.deepEqual(removed.ok.countries, []);
    await waitText('.saved-notice', 'Saved, but the view could not be refreshed.');
    assert.doesNotMatch(await bodyText(), /Topic not found|Failed to remove country/);
    assert.equal(await browser.$('.page-error').isExisting(), false);
    await waitText('body', 'Countries (1)');
  });

  test('a topic that cannot be read is not called "not found", and Retry loads it', async () => {
    await openTopicCard('Cold War');
    const at = await route(browser);
    await go(browser, '/topics');
    await whileUnreadable(path.join(vault.path, 'topics.json'), async () => {
      await go(browser, at);
      await waitText('.topic-load-failed', 'The topic could not be loaded.');
      assert.doesNotMatch(await bodyText(), /Topic not found/);
    });
    await clickButton('Retry');
    await waitText('h1', 'Cold War');
    await waitText('body', 'Topic Notes (1)');
  });

  test('the edit-topic-note window counts the chosen countries without the add form\'s hint', async () => {
    await openTopicCard('Cold War');
    await clickButton('Add Note to Topic');
    await waitText('.add-topic-note-form', 'Select which countries this note is about');
    await clickButton('Add Note to Topic');
    await (await browser.$('.topic-note-card')).click();
    const dialog = await browser.$('[role="dialog"]');
    await dialog.waitForDisplayed({ timeout: WAIT });
    await waitText('[role="dialog"]', 'Countries (1 selected)');
    assert.doesNotMatch(await dialog.getText(), /Select which countries this note is about/);
    await dialog.$('button=Cancel').click();
    await waitGone('[role="dialog"]');
  });

  test('a topic id holding "?", "#", "%" and spaces is reached from every place that links it', async () => {
    const file = path.join(vault.path, 'topics.json');
    const before = fs.readFileSync(file, 'utf8');
    const manifest = JSON.parse(before);
    const at = '2026-01-01T00:00:00+00:00';
    // A pinned one for the strip's pinned row, and one updated last for its
    // row of recent topics; both link Portugal, for its "Seen in Topics".
    const odd = [
      { id: 'Q?1 #x 100%', title: 'Odd pinned', pinned: true, strip: 'button.topic-pinned' },
      { id: 'odd id#1?%25', title: 'Odd recent', pinned: false, strip: 'button.topic-recent' },
    ];
    for (const t of odd) {
      manifest.topics.push({ id: t.id, title: t.title, pinned: t.pinned, created_at: at, updated_at: '2099-01-01T00:00:00+00:00' });
      manifest.relations.push({ topic_id: t.id, country_slug: 'pt', note_count: 0, last_updated: null });
    }
    fs.writeFileSync(file, JSON.stringify(manifest, null, 2));
    const reached = async (t, from) => {
      const at = encodeURIComponent(t.id);
      await browser.waitUntil(async () => (await route(browser)) === `/topic/${at}`, {
        timeout: WAIT,
        timeoutMsg: `${from}: did not reach /topic/${at} but ${await route(browser)}`,
      });
      await waitText('h1', t.title);
      assert.doesNotMatch(await bodyText(), /Topic not found/, from);
    };
    try {
      for (const t of odd) {
        await go(browser, '/topics');
        const c = await card(t.title);
        await c.waitForDisplayed({ timeout: WAIT });
        const href = new URL(await c.getAttribute('href'));
        assert.equal(href.pathname + href.search + href.hash, `/topic/${encodeURIComponent(t.id)}`);
        await c.click();
        await reached(t, 'the topics list');
        // Its country leads back to the country's page.
        await waitText('body', 'Countries (1)');
        await browser.$('.topic-country').$('button=Portugal').click();
        await browser.waitUntil(async () => (await route(browser)) === '/country/pt', { timeout: WAIT });

        // The strip reads the list loaded by the topics page.
        await go(browser, '/');
        const strip = await browser.$(`${t.strip}*=${t.title}`);
        await strip.waitForClickable({ timeout: WAIT });
        await strip.click();
        await reached(t, 'the dashboard strip');

        await go(browser, '/country/pt');
        const chip = await browser.$(`a.topic-chip*=${t.title}`);
        await chip.waitForClickable({ timeout: WAIT });
        await chip.click();
        await reached(t, 'the "Seen in Topics" chip');
      }
    } finally {
      fs.writeFileSync(file, before);
    }
    await go(browser, '/topics');
  });

  test("Ctrl+Enter in the content of the topic's add form adds the note; without a title, content or country it adds nothing", async () => {
    const [{ ok: topic }] = await onVault(vault.path, [
      { cmd: 'create_topic', args: { title: 'Keys Topic', summary: null, color: null, countrySlugs: ['es', 'it'] } },
    ]);
    const stored = async () =>
      (await onVault(vault.path, [{ cmd: 'get_topic_notes', args: { topicId: topic.id } }]))[0].ok.map((n) => [n.title, n.content, n.country_targets, n.tags]);
    await go(browser, `/topic/${topic.id}`);
    await waitText('h1', 'Keys Topic');
    await clickButton('Add Note to Topic');
    const title = await browser.$('#topic-note-title');
    const content = await browser.$('#topic-note-content');
    const spain = await browser.$('.add-topic-note-form').$('button=Spain');
    await spain.waitForClickable({ timeout: WAIT });
    const pressSave = async () => {
      await content.click();
      await browser.keys(['Control', 'Enter']);
      // A note that the key added would be on disk by this answer.
      await backEndCaughtUp(browser);
    };
    const cases = [
      { missing: 'a title', title: '   ', text: 'Talks in Madrid.', spain: true },
      { missing: 'the content', title: 'Summit', text: '   ', spain: true },
      { missing: 'a country', title: 'Summit', text: 'Talks in Madrid.', spain: false },
    ];
    for (const c of cases) {
      await title.setValue(c.title);
      await content.setValue(c.text);
      if ((await spain.getAttribute('aria-pressed')) !== String(c.spain)) await spain.click();
      await pressSave();
      assert.deepEqual(await stored(), [], `without ${c.missing}`);
      assert.deepEqual([await title.getValue(), await content.getValue()], [c.title, c.text], `without ${c.missing}: the form as typed`);
    }
    await title.setValue('Summit');
    await content.setValue('Talks in **Madrid**.');
    await browser.$('#topic-note-tags').setValue('eu, talks');
    await spain.click();
    assert.equal(await spain.getAttribute('aria-pressed'), 'true');
    await pressSave();
    await waitText('body', 'Topic Notes (1)');
    // The panel closes once the note is listed.
    await waitGone('.add-topic-note-form');
    assert.deepEqual(await stored(), [['Summit', 'Talks in **Madrid**.', ['es'], ['eu', 'talks']]]);
    await go(browser, '/topics');
  });
});

// A topic note's file replaced by a sync tool while its editor is open: here
// only its countries changed, which a save of its text must not undo.
describe('a topic note changed on another device while its editor is open', () => {
  let driver;
  let browser;
  let vault;

  before(async () => {
    vault = await makeVault('topic-conflict', {
      topics: [
        {
          title: 'Trade',
          countries: ['de', 'es', 'it'],
          notes: [{ title: 'Tariffs', content: 'Written on this machine.', tags: ['eu'], targets: ['de', 'es'] }],
        },
      ],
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

  test('the file keeps the other device\'s countries, the editor\'s text goes in beside it, and the page says so', async () => {
    const [topic] = vault.topics;
    const [mine] = vault.topicNotes;
    const file = path.join(vault.path, 'topics', topic.id, `${mine.id}.md`);
    await go(browser, `/topic/${encodeURIComponent(topic.id)}`);
    const shown = await browser.$('.topic-note-card*=Tariffs');
    await shown.waitForClickable({ timeout: WAIT });
    await shown.$('button*=Tariffs').click();
    const dialog = await browser.$('[role="dialog"]');
    await dialog.waitForDisplayed({ timeout: WAIT });
    await dialog.$('#edit-topic-note-content').setValue('Typed on the topic page.');

    // As a sync tool writes it: a temporary file renamed over the note.
    const text = fs.readFileSync(file, 'utf8');
    assert.match(text, /^country_targets: \[de, es\]$/m);
    const tablet = text.replace(/^country_targets: \[de, es\]$/m, 'country_targets: [de, es, it]');
    const temp = path.join(path.dirname(file), `.${mine.id}.md.tmp`);
    fs.writeFileSync(temp, tablet);
    fs.renameSync(temp, file);

    await dialog.$('button=Save Changes').click();
    const notice = await browser.$('.saved-notice');
    await notice.waitForExist({ timeout: WAIT });
    assert.ok(
      (await notice.getText()).startsWith('This note was changed elsewhere since you opened it. Your version was saved as a new note beside it.'),
      await notice.getText(),
    );
    await dialog.waitForExist({ reverse: true, timeout: WAIT });
    await browser.waitUntil(async () => (await browser.$$('.topic-note-card').length) === 2, {
      timeout: WAIT,
      timeoutMsg: 'the two versions are not both shown',
    });
    const cards = await browser.$$('.topic-note-card').map((c) => c.getText());
    assert.ok(cards.some((c) => c.includes('Written on this machine.')), JSON.stringify(cards));
    assert.ok(cards.some((c) => c.includes('Typed on the topic page.')), JSON.stringify(cards));

    await backEndCaughtUp(browser);
    assert.equal(fs.readFileSync(file, 'utf8'), tablet);
    const [listed] = await onVault(vault.path, [{ cmd: 'get_topic_notes', args: { topicId: topic.id } }]);
    const fields = (n) => [n.title, n.content, n.tags, n.country_targets];
    assert.deepEqual(listed.ok.map(fields).sort(), [
      ['Tariffs', 'Typed on the topic page.', ['eu'], ['de', 'es']],
      ['Tariffs', 'Written on this machine.', ['eu'], ['de', 'es', 'it']],
    ]);
    await screenshots(browser, 'topic-save-over-changed-file');
  });
});
