// Test support for the command contract: what the page's command functions
// send and expect, read from commands.ts and types.ts by TypeScript's own
// compiler, checked against the back end's command table and real replies.
// Nothing here restates a command or a record by hand.
import ts from 'typescript';

// The table as `verdalis-driver --commands` lists it.
export interface TableArg {
  key: string;
  kind: string;
}
export interface TableCommand {
  name: string;
  args: TableArg[];
}
export interface CommandTable {
  commands: TableCommand[];
}

const isTexts = (v: unknown) => Array.isArray(v) && v.every((s) => typeof s === 'string');
// An object holding exactly `keys`, each a text or, for the list keys, a text list.
const fieldsOf =
  (texts: string[], lists: string[]) =>
  (v: unknown): boolean => {
    if (typeof v !== 'object' || v === null || Array.isArray(v)) return false;
    const o = v as Record<string, unknown>;
    const keys = Object.keys(o);
    return (
      keys.length === texts.length + lists.length &&
      texts.every((k) => typeof o[k] === 'string') &&
      lists.every((k) => isTexts(o[k]))
    );
  };

// What each argument kind accepts as JSON, and whether its key must be sent.
const KINDS: Record<string, { required: boolean; accepts: (v: unknown) => boolean }> = {
  'optional note fields': { required: false, accepts: fieldsOf(['title', 'content'], ['tags']) },
  'optional topic note fields': { required: false, accepts: fieldsOf(['title', 'content'], ['tags', 'countryTargets']) },
  text: { required: true, accepts: (v) => typeof v === 'string' },
  'text list': { required: true, accepts: isTexts },
  'optional text': { required: false, accepts: (v) => v === null || typeof v === 'string' },
  flag: { required: true, accepts: (v) => typeof v === 'boolean' },
  count: { required: true, accepts: (v) => typeof v === 'number' && Number.isInteger(v) && v >= 0 },
};

const shown = (v: unknown) => (v === undefined ? 'nothing' : JSON.stringify(v));

// Everything wrong with one request as the back end's table reads it.
export function requestProblems(table: CommandTable, cmd: string, args: Record<string, unknown>): string[] {
  const row = table.commands.find((c) => c.name === cmd);
  if (!row) return [`${cmd}: no such command`];
  const problems: string[] = [];
  for (const { key, kind } of row.args) {
    const k = KINDS[kind];
    if (!k) problems.push(`${cmd}.${key}: unknown kind "${kind}"`);
    else if (!(key in args)) {
      if (k.required) problems.push(`${cmd}.${key}: required ${kind} not sent`);
    } else if (!k.accepts(args[key])) problems.push(`${cmd}.${key}: sent ${shown(args[key])}, read as ${kind}`);
  }
  for (const key of Object.keys(args))
    if (!row.args.some((a) => a.key === key)) problems.push(`${cmd}.${key}: sent but not read by the command`);
  return problems;
}

export interface PageCommand {
  fn: string;
  params: { name: string; type: ts.Type; optional: boolean }[];
  // What the promise resolves with.
  reply: ts.Type;
}

export interface PageApi {
  checker: ts.TypeChecker;
  commands: PageCommand[];
  // The interfaces that the records file (types.ts) exports.
  records: string[];
}

// The exported functions of `file` (commands.ts) with their parameter and
// reply types, as the compiler sees them, and the records of `recordsFile`.
export function readPageApi(file: string, recordsFile: string): PageApi {
  const program = ts.createProgram([file], {
    strict: true,
    noEmit: true,
    skipLibCheck: true,
    target: ts.ScriptTarget.ESNext,
    module: ts.ModuleKind.ESNext,
    moduleResolution: ts.ModuleResolutionKind.Bundler,
    lib: ['lib.esnext.d.ts', 'lib.dom.d.ts'],
    types: [],
  });
  const source = program.getSourceFile(file);
  if (!source) throw new Error(`cannot read ${file}`);
  const errors = ts.getPreEmitDiagnostics(program, source);
  if (errors.length)
    throw new Error(errors.map((d) => ts.flattenDiagnosticMessageText(d.messageText, '\n')).join('\n'));
  const checker = program.getTypeChecker();
  const module = checker.getSymbolAtLocation(source);
  if (!module) throw new Error(`${file} exports nothing`);
  const commands: PageCommand[] = [];
  for (const sym of checker.getExportsOfModule(module)) {
    const type = checker.getTypeOfSymbolAtLocation(sym, source);
    const [signature] = type.getCallSignatures();
    if (!signature) continue;
    const params = signature.getParameters().map((p) => {
      const decl = p.valueDeclaration;
      const optional = !!decl && ts.isParameter(decl) && checker.isOptionalParameter(decl);
      return { name: p.name, type: checker.getTypeOfSymbol(p), optional };
    });
    const reply = checker.getAwaitedType(signature.getReturnType());
    if (!reply) throw new Error(`${sym.name} returns no promise`);
    commands.push({ fn: sym.name, params, reply });
  }
  const recordsSource = program.getSourceFile(recordsFile);
  const recordsModule = recordsSource && checker.getSymbolAtLocation(recordsSource);
  if (!recordsModule) throw new Error(`${file} does not import ${recordsFile}`);
  const records = checker
    .getExportsOfModule(recordsModule)
    .filter((sym) => sym.flags & ts.SymbolFlags.Interface)
    .map((sym) => sym.name);
  return { checker, commands, records };
}

const has = (t: ts.Type, flags: ts.TypeFlags) => (t.flags & flags) !== 0;

// A value of type `t` to call with: the plain values, or with `nulls` every
// nullable parameter null and every optional one left out.
function sample(checker: ts.TypeChecker, t: ts.Type, nulls: boolean): unknown {
  if (has(t, ts.TypeFlags.Boolean)) return true;
  if (t.isUnion()) {
    if (nulls && t.types.some((m) => has(m, ts.TypeFlags.Undefined))) return undefined;
    if (nulls && t.types.some((m) => has(m, ts.TypeFlags.Null))) return null;
    const rest = t.types.filter((m) => !has(m, ts.TypeFlags.Null | ts.TypeFlags.Undefined));
    return sample(checker, rest[0], false);
  }
  if (has(t, ts.TypeFlags.String)) return 'x';
  if (t.isStringLiteral()) return t.value;
  if (has(t, ts.TypeFlags.Number)) return 1;
  if (t.isNumberLiteral()) return t.value;
  if (has(t, ts.TypeFlags.BooleanLiteral)) return checker.typeToString(t) === 'true';
  if (has(t, ts.TypeFlags.Null)) return null;
  if (checker.isArrayType(t)) return [sample(checker, checker.getTypeArguments(t as ts.TypeReference)[0], false)];
  // An object of named fields: each field sampled in turn.
  if (has(t, ts.TypeFlags.Object))
    return Object.fromEntries(checker.getPropertiesOfType(t).map((p) => [p.name, sample(checker, checker.getTypeOfSymbol(p), nulls)]));
  throw new Error(`no sample value for ${checker.typeToString(t)}`);
}

export function sampleArgs(api: PageApi, command: PageCommand, nulls: boolean): unknown[] {
  return command.params.map((p) => (nulls && p.optional ? undefined : sample(api.checker, p.type, nulls)));
}

// Whether sampling with `nulls` gives other values than without.
export const hasNullableParam = (api: PageApi, command: PageCommand) =>
  command.params.some(
    (p) => p.optional || (p.type.isUnion() && p.type.types.some((m) => has(m, ts.TypeFlags.Null | ts.TypeFlags.Undefined))),
  );

// Checks replies against declared types and remembers which keys of each
// record it has met, so that a test can demand that every declared key was
// seen in some reply.
export class ReplyChecker {
  readonly declared = new Map<string, Set<string>>();
  readonly seen = new Map<string, Set<string>>();

  constructor(private checker: ts.TypeChecker) {}

  check(value: unknown, t: ts.Type, path: string): string[] {
    const problems: string[] = [];
    this.walk(value, t, path, problems);
    return problems;
  }

  // Declared keys that no checked reply carried, as "Record.key".
  unseen(): string[] {
    const out: string[] = [];
    for (const [name, keys] of this.declared)
      for (const key of keys) if (!this.seen.get(name)?.has(key)) out.push(`${name}.${key}`);
    return out.sort();
  }

  private walk(v: unknown, t: ts.Type, path: string, out: string[]): void {
    const c = this.checker;
    const wrong = () => out.push(`${path}: ${shown(v)} is no ${c.typeToString(t)}`);
    if (has(t, ts.TypeFlags.Any | ts.TypeFlags.Unknown)) {
      out.push(`${path}: declared as ${c.typeToString(t)}, which says nothing`);
      return;
    }
    if (has(t, ts.TypeFlags.Boolean)) {
      if (typeof v !== 'boolean') wrong();
      return;
    }
    if (t.isUnion()) {
      const members = t.types.filter((m) => !has(m, ts.TypeFlags.Undefined));
      for (const m of members) {
        const trial: string[] = [];
        this.walk(v, m, path, trial);
        if (trial.length === 0) return;
      }
      wrong();
      return;
    }
    if (has(t, ts.TypeFlags.Null)) {
      if (v !== null) wrong();
    } else if (has(t, ts.TypeFlags.String)) {
      if (typeof v !== 'string') wrong();
    } else if (t.isStringLiteral() || t.isNumberLiteral()) {
      if (v !== t.value) wrong();
    } else if (has(t, ts.TypeFlags.Number)) {
      if (typeof v !== 'number') wrong();
    } else if (has(t, ts.TypeFlags.BooleanLiteral)) {
      if (v !== (c.typeToString(t) === 'true')) wrong();
    } else if (c.isArrayType(t)) {
      if (!Array.isArray(v)) wrong();
      else {
        const element = c.getTypeArguments(t as ts.TypeReference)[0];
        v.forEach((item, i) => this.walk(item, element, `${path}[${i}]`, out));
      }
    } else if (has(t, ts.TypeFlags.Object)) {
      if (typeof v !== 'object' || v === null || Array.isArray(v)) return void wrong();
      const record = v as Record<string, unknown>;
      const props = c.getPropertiesOfType(t);
      const index = t.getStringIndexType();
      if (index && props.length === 0) {
        for (const [k, item] of Object.entries(record)) this.walk(item, index, `${path}.${k}`, out);
        return;
      }
      const name = c.typeToString(t);
      const declared = this.declared.get(name) ?? new Set<string>();
      const seen = this.seen.get(name) ?? new Set<string>();
      this.declared.set(name, declared);
      this.seen.set(name, seen);
      for (const p of props) {
        declared.add(p.name);
        if (!(p.name in record)) {
          if (!(p.flags & ts.SymbolFlags.Optional)) out.push(`${path}: ${name} without its key ${p.name}`);
          continue;
        }
        seen.add(p.name);
        this.walk(record[p.name], c.getTypeOfSymbol(p), `${path}.${p.name}`, out);
      }
      for (const k of Object.keys(record))
        if (!props.some((p) => p.name === k)) out.push(`${path}: ${name} has no key ${k} (value ${shown(record[k])})`);
    } else {
      out.push(`${path}: cannot check against ${c.typeToString(t)}`);
    }
  }
}
