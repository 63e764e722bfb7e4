// Whether the search window is open; the root layout shows it.
class SearchState {
  showSearchModal = $state(false);
}

export const searchState = new SearchState();

export function openSearch(): void {
  searchState.showSearchModal = true;
}

export function closeSearch(): void {
  searchState.showSearchModal = false;
}
