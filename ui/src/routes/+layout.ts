// Rendered in the page only; the single index.html starts the router.
export const ssr = false;
export const prerender = false;
