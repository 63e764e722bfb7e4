// Tells a card once when it comes near the viewport, so a long note list
// renders its Markdown (and fetches its images) only for the cards the user
// can reach. One observer serves every card.
const MARGIN = '800px 0px';

let observer: IntersectionObserver | null = null;
const waiting = new Map<Element, () => void>();

function shared(): IntersectionObserver {
  observer ??= new IntersectionObserver(
    (entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        const seen = waiting.get(entry.target);
        waiting.delete(entry.target);
        observer?.unobserve(entry.target);
        seen?.();
      }
    },
    { rootMargin: MARGIN },
  );
  return observer;
}

// Svelte action: `use:inView={onSeen}` calls onSeen the first time the
// element is within reach of the viewport.
export function inView(node: Element, onSeen: () => void) {
  if (typeof IntersectionObserver === 'undefined') {
    onSeen();
    return {};
  }
  waiting.set(node, onSeen);
  shared().observe(node);
  return {
    destroy() {
      waiting.delete(node);
      observer?.unobserve(node);
    },
  };
}
