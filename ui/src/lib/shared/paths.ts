// The one place that builds the paths of the interface's pages. A slug or an
// id is put in as one encoded path segment: ids come from files the user can
// edit by hand, and a "?", "#", "%" or space left as it is would lead to
// another page, or to none.
export const homePath = (): string => '/';
export const countryPath = (slug: string): string => `/country/${encodeURIComponent(slug)}`;
export const topicsPath = (): string => '/topics';
export const topicPath = (id: string): string => `/topic/${encodeURIComponent(id)}`;
