// The wizard's own button and field looks, shared by its steps.
export const primary =
  'rounded-md bg-[#2563eb] px-6 py-3 font-semibold text-white hover:bg-[#1d4ed8] disabled:cursor-not-allowed disabled:bg-[#9ca3af]';
export const secondary =
  'rounded-md border-2 border-[#d1d5db] bg-white px-6 py-3 font-semibold text-gray-700 hover:bg-gray-50 disabled:cursor-not-allowed disabled:opacity-60 dark:border-[#4b5563] dark:bg-[#374151] dark:text-gray-100 dark:hover:bg-gray-600';
export const input =
  'w-full rounded-md border-2 border-[#d1d5db] px-4 py-3 text-gray-900 outline-none focus:border-[#2563eb] dark:border-[#4b5563] dark:bg-[#374151] dark:text-gray-100';
