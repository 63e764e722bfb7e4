import type { HandleClientError } from '@sveltejs/kit';

// A route that fails to load is written to the console as well as shown.
export const handleError: HandleClientError = ({ error, message }) => {
  console.error(error);
  return { message: error instanceof Error ? error.message : message };
};
