// The command contract, checked from both ends: every function of
// commands.ts sends a command of the back end's table with the keys and kinds
// that the table reads, and every reply of the real back end (the headless
// driver, on a small vault made here) has exactly the keys and value types
// that types.ts declares for it. The table and the driver come from the build
// folder: build/ or $VD_BUILD_DIR.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import * as commands from './commands';
import {
  ReplyChecker,
  hasNullableParam,
  readPageApi,
  requestProblems,
  sampleArgs,
  type CommandTable,
  type PageApi,
  type PageCommand,
} from '$test/contract-support';

// Node's own modules, typed for the few calls made here: the interface's
// type check carries no Node types.
interface NodeFs {
  existsSync(path: string): boolean;
  readFileSync(path: string, encoding: 'utf8'): string;
  mkdtempSync(prefix: string): string;
  rmSync(path: string, options: { recursive: boolean; force: boolean }): void;
}
interface Child {
  stdin: { write(text: string): boolean; end(): void };
  stdout: { setEncoding(encoding: 'utf8'): void; on(event: 'data', f: (chunk: string) => void): void };
  on(event: 'exit', f: (code: number | null) => void): void;
}
interface NodeChildProcess {
  spawn(command: string, args: string[], options: { cwd: string; stdio: ['pipe', 'pipe', 'inherit'] }): Child;
}
const load = <T>(name: string) => import(/* @vite-ignore */ name) as Promise<T>;

const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const here = (path: string) => decodeURIComponent(new URL(path, import.meta.url).pathname);
const BUILD = env.VD_BUILD_DIR ?? here('../../../../build');
const TABLE = `${BUILD}/ui-contract/command-table.json`;
const DRIVER = `${BUILD}/verdalis-driver`;

// The page's bridge, answering with the bytes of the JSON text that `post` gives.
type Post = (message: string) => Promise<string>;
function bridge(post: Post) {
  const encoder = new TextEncoder();
  (globalThis as any).window = { verdalisBridge: { postMessage: async (m: string) => encoder.encode(await post(m)) } };
}

type CommandFn = (...args: unknown[]) => Promise<unknown>;
const fnOf = (c: PageCommand) => (commands as unknown as Record<string, CommandFn>)[c.fn];

interface Sent {
  command: PageCommand;
  cmd: string;
  args: Record<string, unknown>;
}

// Calls every function with sample values of its parameter types (and once
// more with its nullable ones null and optional ones left out) and records
// the request that leaves the page.
async function recordRequests(api: PageApi): Promise<{ sent: Sent[]; silent: string[] }> {
  const sent: Sent[] = [];
  const silent: string[] = [];
  for (const command of api.commands) {
    for (const nulls of hasNullableParam(api, command) ? [false, true] : [false]) {
      let message: { cmd: string; args: Record<string, unknown> } | undefined;
      bridge(async (m) => {
        message = JSON.parse(m);
        return 'null';
      });
      await fnOf(command)(...sampleArgs(api, command, nulls));
      if (message) sent.push({ command, ...message });
      else silent.push(command.fn);
    }
  }
  return { sent, silent };
}

let api: PageApi;

beforeAll(() => {
  api = readPageApi(here('./commands.ts'), here('./types.ts'));
}, 120_000);

afterAll(() => {
  delete (globalThis as any).window;
});

describe('the request checker', () => {
  const table: CommandTable = {
    commands: [
      { name: 'add_note', args: [{ key: 'countrySlug', kind: 'text' }, { key: 'tags', kind: 'text list' }] },
      { name: 'create_topic', args: [{ key: 'summary', kind: 'optional text' }] },
      { name: 'update_topic', args: [{ key: 'pinned', kind: 'flag' }] },
      { name: 'get_recent_activity', args: [{ key: 'limit', kind: 'count' }] },
      { name: 'get_all_topics', args: [] },
    ],
  };
  it.each<[string, Record<string, unknown>, string[]]>([
    ['add_note', { countrySlug: 'de', tags: [] }, []],
    [
      'add_note',
      { country_slug: 'de', tags: ['a'] },
      ['add_note.countrySlug: required text not sent', 'add_note.country_slug: sent but not read by the command'],
    ],
    ['add_note', { countrySlug: null, tags: 'a' }, [
      'add_note.countrySlug: sent null, read as text',
      'add_note.tags: sent "a", read as text list',
    ]],
    ['add_note', { countrySlug: 'de', tags: ['a', 1] }, ['add_note.tags: sent ["a",1], read as text list']],
    ['addNote', {}, ['addNote: no such command']],
    ['create_topic', {}, []],
    ['create_topic', { summary: null }, []],
    ['create_topic', { summary: 5 }, ['create_topic.summary: sent 5, read as optional text']],
    ['update_topic', { pinned: 'true' }, ['update_topic.pinned: sent "true", read as flag']],
    ['update_topic', {}, ['update_topic.pinned: required flag not sent']],
    ['get_recent_activity', { limit: 0 }, []],
    ['get_recent_activity', { limit: -1 }, ['get_recent_activity.limit: sent -1, read as count']],
    ['get_recent_activity', { limit: 2.5 }, ['get_recent_activity.limit: sent 2.5, read as count']],
    ['get_recent_activity', { limit: '3' }, ['get_recent_activity.limit: sent "3", read as count']],
    ['get_all_topics', { id: 1 }, ['get_all_topics.id: sent but not read by the command']],
  ])('%s %j', (cmd, args, problems) => {
    expect(requestProblems(table, cmd, args)).toEqual(problems);
  });

  it('reads each parameter of commands.ts, nullable ones both ways', async () => {
    const { sent } = await recordRequests(api);
    const topic = sent.filter((s) => s.cmd === 'create_topic').map((s) => s.args);
    expect(topic).toEqual([
      { title: 'x', summary: 'x', color: 'x', countrySlugs: ['x'] },
      { title: 'x', summary: null, color: null, countrySlugs: ['x'] },
    ]);
    expect(sent.find((s) => s.cmd === 'update_topic')?.args.pinned).toBe(true);
    expect(sent.find((s) => s.cmd === 'get_recent_activity')?.args.limit).toBe(1);
  });
});

describe('the reply checker', () => {
  const replyOf = (fn: string) => {
    const c = api.commands.find((x) => x.fn === fn);
    if (!c) throw new Error(`commands.ts has no ${fn}`);
    return c.reply;
  };
  const stats = { slug: 'de', noteCount: 2, lastUpdated: null, tags: ['a'] };
  it.each<[string, unknown, string[]]>([
    ['a list of matching records', [stats, { ...stats, lastUpdated: '2025-01-02' }], []],
    ['no list', stats, ['r: {"slug":"de","noteCount":2,"lastUpdated":null,"tags":["a"]} is no CountryStatsWithSlug[]']],
    [
      'a key in the other case',
      [{ slug: 'de', note_count: 2, lastUpdated: null, tags: [] }],
      ['r[0]: CountryStatsWithSlug without its key noteCount', 'r[0]: CountryStatsWithSlug has no key note_count (value 2)'],
    ],
    ['a required key left out', [{ slug: 'de', noteCount: 2, tags: [] }], ['r[0]: CountryStatsWithSlug without its key lastUpdated']],
    ['a value of another type', [{ ...stats, noteCount: '2' }], ['r[0].noteCount: "2" is no number']],
    ['a list holding another type', [{ ...stats, tags: ['a', null] }], ['r[0].tags[1]: null is no string']],
  ])('%s', (_, value, problems) => {
    expect(new ReplyChecker(api.checker).check(value, replyOf('getAllCountryStats'), 'r')).toEqual(problems);
  });

  it('lets optional keys be left out and holds literal texts to their values', () => {
    const checker = new ReplyChecker(api.checker);
    const note = { id: 'N', title: 't', content: 'c', date: '2025-01-02', tags: [], country_targets: [] };
    const reply = replyOf('getCountryNotesWithTopics');
    expect(checker.check([{ ...note, source_type: 'country', source_name: 'Germany' }], reply, 'r')).toEqual([]);
    expect(checker.check([{ ...note, source_type: 'Country', source_name: 'Germany' }], reply, 'r')).toEqual([
      'r[0].source_type: "Country" is no "country" | "topic"',
    ]);
    expect(checker.unseen()).toEqual(['NoteWithSource.topic_color', 'NoteWithSource.topic_id']);
  });
});

describe('commands.ts against the back end', () => {
  let table: CommandTable;
  let fs: NodeFs;

  beforeAll(async () => {
    fs = await load<NodeFs>('node:fs');
    if (!fs.existsSync(TABLE))
      throw new Error(`${TABLE} is missing: build the program first (cmake --build build), or set VD_BUILD_DIR`);
    table = JSON.parse(fs.readFileSync(TABLE, 'utf8'));
  });

  it('sends only commands of the table, with every key it reads and of its kind', async () => {
    const { sent, silent } = await recordRequests(api);
    expect(silent, 'functions that sent nothing').toEqual([]);
    const exported = Object.entries(commands).filter(([, v]) => typeof v === 'function').map(([k]) => k);
    expect(api.commands.map((c) => c.fn).sort()).toEqual(exported.sort());
    const problems = sent.flatMap((s) => requestProblems(table, s.cmd, s.args).map((p) => `${s.command.fn}: ${p}`));
    expect(problems).toEqual([]);
  });

  it(
    'gets replies with exactly the keys and types that types.ts declares',
    async () => {
      const { sent } = await recordRequests(api);
      const byCommand = new Map(sent.map((s) => [s.cmd, s.command]));
      if (!fs.existsSync(DRIVER)) throw new Error(`${DRIVER} is missing: build the program first, or set VD_BUILD_DIR`);
      const { tmpdir } = await load<{ tmpdir(): string }>('node:os');
      const { spawn } = await load<NodeChildProcess>('node:child_process');
      const tmp = fs.mkdtempSync(`${tmpdir()}/vd-contract-`);
      const child = spawn(DRIVER, [], { cwd: tmp, stdio: ['pipe', 'pipe', 'inherit'] });
      const ended = new Promise<number | null>((resolve) => child.on('exit', resolve));

      // The driver stands in for the window's bridge: the page's message is
      // one request line, and the reply line's "ok" text is what the bridge
      // resolves with, exactly as the back end wrote it.
      const waiting: { resolve: (text: string) => void; reject: (e: Error) => void }[] = [];
      let buffer = '';
      child.stdout.setEncoding('utf8');
      child.stdout.on('data', (chunk) => {
        buffer += chunk;
        for (let nl = buffer.indexOf('\n'); nl >= 0; nl = buffer.indexOf('\n')) {
          const line = buffer.slice(0, nl);
          buffer = buffer.slice(nl + 1);
          if (!line.startsWith('{')) continue; // a command's console line
          const w = waiting.shift();
          if (line.startsWith('{"ok":')) w?.resolve(line.slice(6, -1));
          else w?.reject(new Error(line));
        }
      });
      void ended.then((code) => waiting.splice(0).forEach((w) => w.reject(new Error(`driver ended (${code})`))));

      const checker = new ReplyChecker(api.checker);
      const problems: string[] = [];
      const answered = new Set<string>();
      bridge(async (message) => {
        const { cmd } = JSON.parse(message) as { cmd: string };
        const text = await new Promise<string>((resolve, reject) => {
          waiting.push({ resolve, reject });
          child.stdin.write(`${message}\n`);
        });
        const command = byCommand.get(cmd);
        if (!command) problems.push(`${cmd}: sent by no function of commands.ts`);
        else {
          problems.push(...checker.check(JSON.parse(text), command.reply, `${command.fn}()`));
          answered.add(command.fn);
        }
        return text;
      });

      const c = commands;
      const png = 'iVBORw0KGgo=';
      try {
        const vault = `${tmp}/vault`;
        await c.createMinimalVault(vault, 'Contract');
        await c.openVault(vault);
        const note = await c.addNote('de', { title: 'Berlin talks', content: 'Trade in Berlin', tags: ['trade'] });
        await c.addNote('it', { title: 'Rome', content: 'Budget', tags: [] });
        const image = await c.saveNoteImage('de', png, 'map.png');
        const energy = await c.createTopic('Energy', 'Gas and power', '#ff8800', ['de', 'it']);
        const plain = await c.createTopic('Plain', null, null, []);
        const topicNote = await c.addTopicNote(energy.id, { title: 'Pipeline', content: 'Flows', tags: ['gas'], countryTargets: ['de'] });
        const chart = await c.saveTopicImage(energy.id, png, 'chart.png');

        await c.getCountryMetadata('de');
        await c.getAllCountriesMetadata();
        await c.listCountries();
        await c.getCountryNotes('de');
        await c.getVaultManifest();
        await c.getAllCountryStats();
        await c.searchNotes('Berlin');
        await c.getAllTopics();
        await c.getTopic(energy.id);
        await c.getTopicsForCountry('de');
        await c.getTopicNotes(energy.id);
        await c.getCountryNotesWithTopics('de');
        await c.getAllCountriesWithCombinedCounts();
        await c.getRecentActivity(10);
        await c.getNoteImage('de', image.replace('assets/', ''));
        await c.getTopicImage(energy.id, chart.replace('assets/', ''));

        await c.updateNote('de', note.id, { title: 'Berlin', content: 'Trade', tags: ['trade', 'eu'] });
        await c.updateTopic(plain.id, 'Plain', 'Now with a summary', null, true);
        await c.addCountryToTopic(plain.id, 'de');
        await c.removeCountryFromTopic(plain.id, 'de');
        await c.updateTopicNote(energy.id, topicNote.id, { title: 'Pipeline', content: 'Flows on', tags: [], countryTargets: ['de', 'it'] });
        await c.deleteNoteImage('de', image.replace('assets/', ''));
        await c.deleteTopicNote(energy.id, topicNote.id);
        await c.deleteNote('de', note.id);
        await c.deleteTopic(plain.id);
      } finally {
        child.stdin.end();
        await ended;
        fs.rmSync(tmp, { recursive: true, force: true });
      }

      expect(problems).toEqual([]);
      expect(api.commands.map((x) => x.fn).filter((fn) => !answered.has(fn)), 'functions never answered').toEqual([]);
      // Every record was met, and every key it declares was in some reply.
      expect(api.records.filter((r) => !checker.declared.has(r)), 'records met in no reply').toEqual([]);
      expect(checker.unseen(), 'declared keys that no reply carried').toEqual([]);
    },
    120_000,
  );
});
