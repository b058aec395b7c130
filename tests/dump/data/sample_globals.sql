--
-- PostgreSQL database cluster dump
--

\restrict VirHl414LW3B2nlqzUI8uER21L9yfDbsg8td7eqjRWo0vwefYfkXPx2U38Usdna

SET default_transaction_read_only = off;

SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;

--
-- Roles
--

CREATE ROLE "Odd ""Role""";
ALTER ROLE "Odd ""Role""" WITH NOSUPERUSER INHERIT NOCREATEROLE NOCREATEDB NOLOGIN NOREPLICATION NOBYPASSRLS;
CREATE ROLE dumpscan_reader;
ALTER ROLE dumpscan_reader WITH NOSUPERUSER INHERIT NOCREATEROLE NOCREATEDB NOLOGIN NOREPLICATION NOBYPASSRLS;
COMMENT ON ROLE dumpscan_reader IS 'reads; the shop';
CREATE ROLE postgres;
ALTER ROLE postgres WITH SUPERUSER INHERIT CREATEROLE CREATEDB LOGIN REPLICATION BYPASSRLS;

--
-- User Configurations
--

--
-- User Config "dumpscan_reader"
--

ALTER ROLE dumpscan_reader SET search_path TO 'shop', 'public';


--
-- Role memberships
--

GRANT dumpscan_reader TO "Odd ""Role""" GRANTED BY postgres;






\unrestrict VirHl414LW3B2nlqzUI8uER21L9yfDbsg8td7eqjRWo0vwefYfkXPx2U38Usdna

--
-- PostgreSQL database cluster dump complete
--

