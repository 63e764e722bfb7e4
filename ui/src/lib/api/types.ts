// The back end's records as the page receives them (the reply form). Keys are
// exactly the back end's; an optional key may be missing.

export interface CountryMetadata {
  slug: string;
  name: string;
  iso2: string;
  iso3: string;
  summary: string;
  region: string;
  subregion: string;
}

export interface CountryStats {
  noteCount: number;
  lastUpdated: string | null;
  tags: string[];
}

export interface VaultManifest {
  version: string;
  created: string;
  countries: Record<string, CountryStats>;
}

export interface CountryStatsWithSlug extends CountryStats {
  slug: string;
}

export interface Note {
  id: string;
  title: string;
  content: string;
  date: string;
  tags: string[];
  topic_id?: string;
  country_targets: string[];
}

// Every key of a `Note`, in the order the page keeps them: what a note with
// its source is cut to. The type check refuses this list while it lacks a
// key of `Note` (or holds another), so a new field cannot be dropped.
const NOTE_KEY_LIST = {
  id: true,
  title: true,
  content: true,
  date: true,
  tags: true,
  country_targets: true,
  topic_id: true,
} as const satisfies Record<keyof Note, true>;
export const NOTE_KEYS = Object.keys(NOTE_KEY_LIST) as (keyof Note)[];

export interface NoteWithSource extends Note {
  source_type: 'country' | 'topic';
  source_name: string;
  topic_color?: string;
}

export interface Topic {
  id: string;
  title: string;
  summary?: string;
  color?: string;
  pinned: boolean;
  created_at: string;
  updated_at: string;
}

export interface TopicWithCountries extends Topic {
  countries: string[];
  note_count: number;
}

export interface CountryWithCounts extends CountryMetadata {
  note_count: number;
  last_updated: string | null;
  tags: string[];
}

export interface SearchResult {
  country_slug: string;
  country_name: string;
  note_id: string;
  note_title: string;
  note_date: string;
  snippet: string;
  tags: string[];
}

export interface ActivityItem {
  note_id: string;
  note_title: string;
  note_date: string;
  country_slug: string;
  country_name: string;
  source_type: 'country' | 'topic';
  topic_name: string | null;
  topic_color: string | null;
}
